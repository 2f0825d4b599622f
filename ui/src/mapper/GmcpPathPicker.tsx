// The GMCP path input of the map and vitals wizards, with the live suggestions and a warning for a path
// that is not among them.
import { t } from '../i18n/i18n';
import { gmcpText, resolveGmcpPath, type GmcpEntry } from './gmcp';

export const gmcpPathsListId = 'gmcpPaths';

// Published once per form; every picker's input names it.
export function GmcpSuggestions({ paths }: { paths: readonly string[] }) {
  return (
    <datalist id={gmcpPathsListId}>
      {paths.map((path) => (
        <option key={path} value={path} />
      ))}
    </datalist>
  );
}

export interface GmcpPathPickerProps {
  value: string;
  onChange: (value: string) => void;
  paths: readonly string[];
  label?: string;
}

export function GmcpPathPicker({ value, onChange, paths, label }: GmcpPathPickerProps) {
  // Compared with the suggestions, not with what it resolves to: a deep path warns although it resolves.
  const warn = value !== '' && !paths.includes(value);
  return (
    <span className="gmcp-picker">
      <input
        className="gmcp-path"
        value={value}
        placeholder="GMCP path"
        spellCheck={false}
        list={gmcpPathsListId}
        aria-label={label}
        onChange={(event) => onChange(event.target.value)}
      />
      {warn && (
        <span className="gmcp-warn" title={t('gmcp.pathWarn')}>
          ⚠
        </span>
      )}
    </span>
  );
}

// "→ value" beside a path, or the given text when it resolves to nothing now.
export function Resolved({ path, entries, nothing }: { path: string; entries: readonly GmcpEntry[]; nothing: string }) {
  if (path === '') return null;
  const text = gmcpText(resolveGmcpPath(entries, path));
  return <span className="gmcp-resolved">→ {text === '' ? nothing : text}</span>;
}
