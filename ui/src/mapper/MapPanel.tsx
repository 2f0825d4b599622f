// One area at one level: exits, rooms and markers painted on canvas tiles, with the current room, its
// unexplored exits and the hovered room in a small SVG above them; a click on a room walks there along the
// known links.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { t, tn } from '../i18n/i18n';
import { cell, half, hexCorners, hitTest, layoutLevel, type Layout } from './mapLayout';
import { MapTiles } from './mapTiles';
import type { MapGraph, MapReadout, MapStep } from './useMapper';

const noteMs = 4000;

// Unit steps on screen: north is up, east is right.
const stubDirs: Record<string, [number, number]> = {
  n: [0, -1], s: [0, 1], e: [1, 0], w: [-1, 0], ne: [1, -1], nw: [-1, -1], se: [1, 1], sw: [-1, 1],
};

export interface MapPanelProps {
  connected: boolean;
  graph: MapGraph;
  currentId: string | null;
  exits: string[];
  currentArea: string;
  viewArea: string;
  knownAreas: string[];
  fields: MapReadout[];
  // Rooms written so far while the old map is imported; null when no import runs.
  importing?: number | null;
  // Why the map could not be opened; null while it opens.
  problem?: string | null;
  shape: string;
  configured: boolean;
  // Opens the settings where mapping is set up; without it the hint only says where that is.
  onSetUp?: () => void;
  onAutowalk: (steps: MapStep[]) => void;
  routeTo: (toArea: string, toId: string) => Promise<MapStep[] | null>;
  onSetArea: (area: string) => void;
  onBrowseArea: (area: string) => void;
  // Not read here: a new value draws the panel's texts again in the new language.
  locale?: string;
}

const areaName = (area: string) => (area === '' ? t('map.unsorted') : area);

function RoomShape({ shape, cx, cy, fill, stroke, width, id }: {
  shape: string; cx: number; cy: number; fill: string; stroke: string; width: number; id: string;
}) {
  const common = { fill, stroke, strokeWidth: width, 'data-room': id };
  if (shape === 'circle') return <circle cx={cx} cy={cy} r={half} {...common} />;
  if (shape === 'hex') return <polygon points={hexCorners(cx, cy).map(([x, y]) => `${x},${y}`).join(' ')} {...common} />;
  return <rect x={cx - half} y={cy - half} width={2 * half} height={2 * half} rx={3} {...common} />;
}

interface Pointer {
  hit: ReturnType<typeof hitTest>;
  x: number;
  y: number;
}

// The scroll box with the picture: canvas tiles painted again only when the level, its markers or the
// shape change, and the overlay above them. The pointer is hit-tested against the layout's grid, so the
// rooms need no elements of their own.
function MapPicture({ layout, shape, label, clickable, onPointer, onRoomClick, children }: {
  layout: Layout; shape: string; label: string; clickable: (id: string) => boolean;
  onPointer: (p: Pointer | null) => void; onRoomClick: (id: string) => void; children: ReactNode;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const picture = useRef<HTMLDivElement>(null);
  const host = useRef<HTMLDivElement>(null);
  const tiles = useRef<MapTiles | null>(null);
  const over = useRef<Pointer['hit']>(null);
  useLayoutEffect(() => {
    const made = new MapTiles(host.current!, scroller.current!);
    tiles.current = made;
    return () => {
      made.destroy();
      tiles.current = null;
    };
  }, []);
  useLayoutEffect(() => tiles.current?.setPicture(layout, shape), [layout, shape]);

  const hitAt = (e: React.PointerEvent | React.MouseEvent) => {
    const at = picture.current!.getBoundingClientRect();
    return hitTest(layout, shape, e.clientX - at.left, e.clientY - at.top);
  };
  return (
    <div className="map-scroll" ref={scroller}>
      <div
        className="map-picture" ref={picture} role="img" aria-label={label} style={{ width: layout.width, height: layout.height }}
        onPointerMove={(e) => {
          const hit = hitAt(e);
          // Empty ground after empty ground changes nothing on screen.
          if (hit === null && over.current === null) return;
          over.current = hit;
          picture.current!.style.cursor = hit?.kind === 'room' && clickable(hit.room.id) ? 'pointer' : '';
          // The outline and the tooltip belong in the frame this move arrived for, not the one after.
          flushSync(() => onPointer(hit ? { hit, x: e.clientX, y: e.clientY } : null));
        }}
        onPointerLeave={() => {
          over.current = null;
          onPointer(null);
        }}
        onClick={(e) => {
          const hit = hitAt(e);
          if (hit?.kind === 'room' && clickable(hit.room.id)) onRoomClick(hit.room.id);
        }}
      >
        <div className="map-tiles" ref={host} />
        <svg className="map-overlay" width={layout.width} height={layout.height} viewBox={`0 0 ${layout.width} ${layout.height}`}>
          {children}
        </svg>
      </div>
    </div>
  );
}

export const MapPanel = memo(function MapPanel(props: MapPanelProps) {
  const { connected, graph, currentId, exits, currentArea, viewArea, knownAreas, fields, shape, configured, importing, problem } = props;
  const [pointer, setPointer] = useState<Pointer | null>(null);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  const [noRoute, setNoRoute] = useState<string | null>(null);
  const noteTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;

  useEffect(() => () => {
    if (noteTimer.current) clearTimeout(noteTimer.current);
  }, []);

  const ownArea = viewArea === currentArea;
  const current = ownArea && currentId !== null ? graph.rooms[currentId] : undefined;
  const firstZ = useMemo(() => {
    for (const id in graph.rooms) return graph.rooms[id].z;
    return 0;
  }, [graph]);
  const z = current ? current.z : firstZ;
  const layout = useMemo(() => layoutLevel(graph, z, viewArea), [graph, z, viewArea]);
  const used = useMemo(
    () => new Set(current ? graph.edges.filter((e) => e.from === current.id).map((e) => e.dir) : []),
    [graph, current],
  );

  const clickable = (id: string) => currentId !== null && !(ownArea && id === currentId);
  const onRoomClick = (id: string) => {
    const p = propsRef.current;
    void p.routeTo(p.viewArea, id).then((route) => {
      if (route && route.length) {
        setNoRoute(null);
        p.onAutowalk(route);
        return;
      }
      setNoRoute(id);
      if (noteTimer.current) clearTimeout(noteTimer.current);
      noteTimer.current = setTimeout(() => setNoRoute((shown) => (shown === id ? null : shown)), noteMs);
    });
  };

  if (!connected) return <div className="map-panel"><p className="hint">{t('map.connectPrompt')}</p></div>;

  const readout = (f: MapReadout | undefined, i: number) =>
    f && f.value ? (
      <div key={i} className="map-readout" data-slot={i}>
        {f.label && <b>{f.label} </b>}
        {f.value}
      </div>
    ) : null;

  const title = current ? current.name || current.id : ownArea ? t('map.mapTitle') : viewArea || t('map.mapTitle');
  const hit = pointer?.hit ?? null;
  const hovered = hit?.kind === 'room' && layout.byId.has(hit.room.id) ? hit.room : null;
  const markerHit = hit?.kind === 'marker' ? hit.marker : null;
  let body: ReactNode;
  if (!configured)
    body = (
      <>
        <p className="hint">{t('map.notConfigured')}</p>
        {props.onSetUp && (
          <button type="button" className="map-set-up" onClick={props.onSetUp}>
            {t('map.openPlugins')}
          </button>
        )}
      </>
    );
  else if (importing != null) body = <p className="hint" role="status">{tn('map.importing', importing)}</p>;
  else if (problem) body = <p className="hint" role="alert">{problem}</p>;
  else if (currentId === null) body = <p className="hint">{t('map.waiting')}</p>;
  else if (!layout.rooms.length) body = <p className="hint">{t('map.noRooms')}</p>;
  else {
    const placedCurrent = current ? layout.byId.get(current.id) : undefined;
    const placedHover = hovered && hovered.id !== current?.id ? layout.byId.get(hovered.id) : undefined;
    body = (
      <MapPicture layout={layout} shape={shape} label={title} clickable={clickable} onPointer={setPointer} onRoomClick={onRoomClick}>
        {placedCurrent && exits.filter((d) => stubDirs[d] && !used.has(d)).map((d) => {
          const [dx, dy] = stubDirs[d];
          const { cx, cy } = placedCurrent;
          return (
            <line key={d} data-stub={d} x1={cx} y1={cy} x2={cx + dx * 0.42 * cell} y2={cy + dy * 0.42 * cell}
              stroke="#6a6a6a" strokeWidth={2} strokeDasharray="2 2" />
          );
        })}
        {placedCurrent && (
          <RoomShape id={placedCurrent.room.id} shape={shape} cx={placedCurrent.cx} cy={placedCurrent.cy} fill={placedCurrent.fill} stroke="#c9a227" width={3} />
        )}
        {placedHover && (
          <g data-hover={placedHover.room.id}>
            <RoomShape id={placedHover.room.id} shape={shape} cx={placedHover.cx} cy={placedHover.cy} fill="none" stroke="#6ab0f3" width={3} />
          </g>
        )}
      </MapPicture>
    );
  }

  const roomCount = layout.rooms.length;
  const submit = () => {
    const name = draft.trim();
    if (name) props.onSetArea(name);
    setEditing(false);
  };

  return (
    <div className="map-panel">
      {configured && (
        <div className="map-head">
          {knownAreas.length > 1 ? (
            <select className="map-areas" value={viewArea} onChange={(e) => props.onBrowseArea(e.target.value)}>
              {knownAreas.map((a) => (
                <option key={a} value={a}>{areaName(a) + (a === currentArea ? t('map.here') : '')}</option>
              ))}
            </select>
          ) : (
            viewArea !== '' && <span className="map-area-name">{viewArea}</span>
          )}
          <div className="map-title">
            <b>{title}</b>
            {roomCount > 0 && <span className="map-count"> {roomCount === 1 ? t('map.roomCountOne') : t('map.roomCount', { n: roomCount })}</span>}
            {currentId !== null && <button type="button" className="map-new-area" title={t('map.nameArea')} onClick={() => { setDraft(''); setEditing(true); }}>
              {t('map.newArea')}
            </button>}
          </div>
          {editing && (
            <div className="map-area-editor">
              <input
                autoFocus list="mapAreaNames" value={draft} placeholder={t('map.areaNamePlaceholder')} aria-label={t('map.areaNameLabel')}
                onChange={(e) => setDraft(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') submit();
                  else if (e.key === 'Escape') setEditing(false);
                }}
              />
              <datalist id="mapAreaNames">{knownAreas.filter(Boolean).map((a) => <option key={a} value={a} />)}</datalist>
              <button type="button" onClick={submit}>{t('map.set')}</button>
              <button type="button" onClick={() => setEditing(false)}>{t('common.cancel')}</button>
            </div>
          )}
        </div>
      )}
      {readout(fields[0], 0)}
      {readout(fields[1], 1)}
      {body}
      {readout(fields[2], 2)}
      {readout(fields[3], 3)}
      {noRoute !== null && <p className="map-note">{t('map.noRoute')}</p>}
      {pointer && hovered && (
        <div className="map-tip" style={{ left: pointer.x + 12, top: pointer.y + 12 }}>
          {hovered.name || hovered.id}
          {hovered.environment && ` (${hovered.environment})`}
          {hovered.desc && <div>{hovered.desc}</div>}
        </div>
      )}
      {pointer && markerHit && (
        <div className="map-tip" data-tip="area" style={{ left: pointer.x + 12, top: pointer.y + 12 }}>
          {t('map.toArea', { areas: markerHit.areas.map(areaName).join(', ') })}
        </div>
      )}
    </div>
  );
});
