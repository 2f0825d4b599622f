// Line icons on a 24-unit square, stroked in the current text colour.
import type { ReactNode } from 'react';

export interface IconProps {
  size?: number;
}

function icon(children: ReactNode) {
  return function Icon({ size = 18 }: IconProps) {
    return (
      <svg
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={1.9}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        focusable="false"
      >
        {children}
      </svg>
    );
  };
}

export const IconPower = icon(<><path d="M12 3v9" /><path d="M6.3 6.8a8 8 0 1 0 11.4 0" /></>);
export const IconBolt = icon(<path d="M13 2 4 14h7l-1 8 9-12h-7z" />);
export const IconTerminal = icon(<><rect x="3" y="4" width="18" height="16" rx="2" /><path d="m7 10 3 2-3 2" /><path d="M12 15h5" /></>);
export const IconClock = icon(<><circle cx="12" cy="12" r="9" /><path d="M12 7v5l3 2" /></>);
export const IconCard = icon(<><rect x="3" y="5" width="18" height="14" rx="2" /><path d="M7 10h10" /><path d="M7 14h6" /></>);
export const IconTag = icon(<><path d="M3 12V4a1 1 0 0 1 1-1h8l9 9-9 9z" /><circle cx="8" cy="8" r="1.5" /></>);
export const IconPanes = icon(<><rect x="3" y="5" width="12" height="14" rx="1.5" /><rect x="17" y="5" width="4" height="4" rx="1" /></>);
export const IconMap = icon(<><path d="M9 4 3 6v14l6-2 6 2 6-2V4l-6 2z" /><path d="M9 4v14" /><path d="M15 6v14" /></>);
export const IconHeartbeat = icon(<path d="M3 12h4l2-5 4 10 2-5h6" />);
export const IconBrackets = icon(<><path d="m8 6-6 6 6 6" /><path d="m16 6 6 6-6 6" /></>);
export const IconPulse = icon(<path d="M2 12h5l3-8 4 16 3-8h5" />);
export const IconPuzzle = icon(
  <path d="M10 3h4v3a2 2 0 1 0 4 0V3h3v7h-3a2 2 0 1 0 0 4h3v7h-7v-3a2 2 0 1 0-4 0v3H3v-7h3a2 2 0 1 0 0-4H3V3z" />,
);
export const IconStop = icon(<rect x="6" y="6" width="12" height="12" rx="1.5" />);
export const IconSliders = icon(<><path d="M4 8h16" /><path d="M4 16h16" /><circle cx="9" cy="8" r="2.2" /><circle cx="15" cy="16" r="2.2" /></>);
export const IconBug = icon(
  <><rect x="8" y="7" width="8" height="13" rx="4" /><path d="M12 11v9" /><path d="M9.5 7a2.5 2.5 0 0 1 5 0" /><path d="M3 13h5" /><path d="M16 13h5" /><path d="m4 7 4 3" /><path d="m20 7-4 3" /><path d="m4 19 4-3" /><path d="m20 19-4-3" /></>,
);
export const IconCup = icon(<><path d="M4 10h12v5a5 5 0 0 1-5 5H9a5 5 0 0 1-5-5z" /><path d="M16 11h2a2 2 0 0 1 0 4h-2" /><path d="M8 3c-1 1.5 1 2.5 0 4" /><path d="M12 3c-1 1.5 1 2.5 0 4" /></>);
export const IconPopOut = icon(<><path d="M14 4h6v6" /><path d="m20 4-9 9" /><path d="M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5" /></>);
export const IconDockIn = icon(<><path d="M12 3v12" /><path d="m7 10 5 5 5-5" /><path d="M4 20h16" /></>);
export const IconLock = icon(<><rect x="5" y="11" width="14" height="10" rx="2" /><path d="M8 11V7a4 4 0 0 1 8 0v4" /></>);
export const IconUnlock = icon(<><rect x="5" y="11" width="14" height="10" rx="2" /><path d="M8 11V7a4 4 0 0 1 7.5-2" /></>);
