// One area at one level as an SVG picture; a click on a room walks there along the known links.
import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { t } from '../i18n/i18n';
import { environmentFill } from './gmcp';
import type { MapEdge, MapGraph, MapReadout, MapRoom, MapStep } from './useMapper';

export const cell = 28;
const margin = 24;
const half = 8;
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
  shape: string;
  configured: boolean;
  onAutowalk: (steps: MapStep[]) => void;
  routeTo: (toArea: string, toId: string) => Promise<MapStep[] | null>;
  onSetArea: (area: string) => void;
  onBrowseArea: (area: string) => void;
}

const areaName = (area: string) => (area === '' ? t('map.unsorted') : area);

interface Tip {
  x: number;
  y: number;
  body: ReactNode;
}

function RoomShape({ shape, cx, cy, fill, stroke, width, cursor, onEnter, onLeave, onClick, id }: {
  shape: string; cx: number; cy: number; fill: string; stroke: string; width: number; cursor?: string; id: string;
  onEnter?: (e: React.MouseEvent) => void; onLeave?: () => void; onClick?: () => void;
}) {
  const common = { fill, stroke, strokeWidth: width, style: cursor ? { cursor } : undefined, onMouseEnter: onEnter, onMouseMove: onEnter, onMouseLeave: onLeave, onClick, 'data-room': id };
  if (shape === 'circle') return <circle cx={cx} cy={cy} r={half} {...common} />;
  if (shape === 'hex') {
    const points = [0, 60, 120, 180, 240, 300]
      .map((deg) => `${cx + half * Math.cos((deg * Math.PI) / 180)},${cy + half * Math.sin((deg * Math.PI) / 180)}`)
      .join(' ');
    return <polygon points={points} {...common} />;
  }
  return <rect x={cx - half} y={cy - half} width={2 * half} height={2 * half} rx={3} {...common} />;
}

interface Layout {
  rooms: MapRoom[];
  edges: MapEdge[];
  width: number;
  height: number;
  at: (room: MapRoom) => [number, number];
  ids: Set<string>;
}

function layoutLevel(graph: MapGraph, z: number): Layout {
  const rooms = Object.values(graph.rooms).filter((r) => r.z === z);
  const ids = new Set(rooms.map((r) => r.id));
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
  for (const r of rooms) {
    minX = Math.min(minX, r.x); maxX = Math.max(maxX, r.x);
    minY = Math.min(minY, r.y); maxY = Math.max(maxY, r.y);
  }
  if (!rooms.length) minX = maxX = minY = maxY = 0;
  return {
    rooms,
    edges: graph.edges.filter((e) => ids.has(e.from) && ids.has(e.to)),
    width: (maxX - minX) * cell + 2 * margin,
    height: (maxY - minY) * cell + 2 * margin,
    at: (r) => [(r.x - minX) * cell + margin, (r.y - minY) * cell + margin],
    ids,
  };
}

// The rooms and exits change only with the graph; hovering redraws just the outline layer above them.
const RoomLayer = memo(function RoomLayer({ layout, graph, shape, viewArea, clickable, onHover, onClick, onMarker }: {
  layout: Layout; graph: MapGraph; shape: string; viewArea: string; clickable: (id: string) => boolean;
  onHover: (room: MapRoom | null, e?: React.MouseEvent) => void; onClick: (id: string) => void;
  onMarker: (areas: string[] | null, e?: React.MouseEvent) => void;
}) {
  const byId = graph.rooms;
  const markers = new Map<string, string[]>();
  for (const e of graph.edges) {
    if (e.toArea === undefined || e.toArea === viewArea || !layout.ids.has(e.from)) continue;
    const list = markers.get(e.from) ?? [];
    if (!list.includes(e.toArea)) list.push(e.toArea);
    markers.set(e.from, list);
  }
  return (
    <g>
      {/* One path per kind of exit: thousands of lines as two elements keep the picture cheap to lay out and paint. */}
      {(['walked', 'inferred'] as const).map((kind) => {
        const d = layout.edges
          .filter((e) => Boolean(e.inferred) === (kind === 'inferred'))
          .map((e) => {
            const [x1, y1] = layout.at(byId[e.from]);
            const [x2, y2] = layout.at(byId[e.to]);
            return `M${x1} ${y1}L${x2} ${y2}`;
          })
          .join('');
        if (!d) return null;
        return kind === 'inferred' ? (
          <path key={kind} d={d} fill="none" stroke="#3d3d3d" strokeWidth={2} strokeDasharray="3 3" data-edge="inferred" />
        ) : (
          <path key={kind} d={d} fill="none" stroke="#555" strokeWidth={2} data-edge="walked" />
        );
      })}
      {layout.rooms.map((r) => {
        const [cx, cy] = layout.at(r);
        return (
          <RoomShape
            key={r.id} id={r.id} shape={shape} cx={cx} cy={cy} fill={environmentFill(r.environment)} stroke="#222" width={1}
            cursor={clickable(r.id) ? 'pointer' : undefined}
            onEnter={(e) => onHover(r, e)} onLeave={() => onHover(null)}
            onClick={clickable(r.id) ? () => onClick(r.id) : undefined}
          />
        );
      })}
      {[...markers].map(([id, areas]) => {
        const [cx, cy] = layout.at(byId[id]);
        const mx = cx + 7, my = cy - 7;
        return (
          <polygon
            key={id} data-marker={id} points={`${mx},${my - 5} ${mx + 5},${my} ${mx},${my + 5} ${mx - 5},${my}`}
            fill="#e0a020" stroke="#1b1b1b" strokeWidth={1}
            onMouseEnter={(e) => onMarker(areas, e)} onMouseMove={(e) => onMarker(areas, e)} onMouseLeave={() => onMarker(null)}
          />
        );
      })}
    </g>
  );
});

export function MapPanel(props: MapPanelProps) {
  const { connected, graph, currentId, exits, currentArea, viewArea, knownAreas, fields, shape, configured } = props;
  const [hover, setHover] = useState<{ room: MapRoom; x: number; y: number } | null>(null);
  const [marker, setMarker] = useState<Tip | null>(null);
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
  const first = Object.values(graph.rooms)[0];
  const z = current ? current.z : (first?.z ?? 0);
  const layout = useMemo(() => layoutLevel(graph, z), [graph, z]);

  const clickableRef = useRef((id: string) => id !== '');
  clickableRef.current = (id: string) => currentId !== null && !(ownArea && id === currentId);
  const clickable = useMemo(() => (id: string) => clickableRef.current(id), []);

  const onHover = useMemo(
    () => (room: MapRoom | null, e?: React.MouseEvent) => setHover(room && e ? { room, x: e.clientX, y: e.clientY } : null),
    [],
  );
  const onMarker = useMemo(
    () => (areas: string[] | null, e?: React.MouseEvent) =>
      setMarker(areas && e ? { x: e.clientX, y: e.clientY, body: t('map.toArea', { areas: areas.map(areaName).join(', ') }) } : null),
    [],
  );
  const onClick = useMemo(
    () => (id: string) => {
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
    },
    [],
  );

  if (!connected) return <div className="map-panel"><p className="hint">{t('map.connectPrompt')}</p></div>;

  const readout = (f: MapReadout | undefined, i: number) =>
    f && f.value ? (
      <div key={i} className="map-readout" data-slot={i}>
        {f.label && <b>{f.label} </b>}
        {f.value}
      </div>
    ) : null;

  let body: ReactNode;
  if (!configured) body = <p className="hint">{t('map.notConfigured')}</p>;
  else if (currentId === null) body = <p className="hint">{t('map.waiting')}</p>;
  else if (!layout.rooms.length) body = <p className="hint">{t('map.noRooms')}</p>;
  else {
    const used = new Set(current ? graph.edges.filter((e) => e.from === current.id).map((e) => e.dir) : []);
    const [ccx, ccy] = current ? layout.at(current) : [0, 0];
    const hovered = hover && layout.ids.has(hover.room.id) ? hover.room : null;
    body = (
      <div className="map-scroll">
        {/* Two pictures, each its own compositing layer: a hover or a move redraws only the overlay. */}
        <div className="map-stack" style={{ width: layout.width, height: layout.height }}>
          <svg className="map-picture" width={layout.width} height={layout.height} viewBox={`0 0 ${layout.width} ${layout.height}`}>
            <RoomLayer
              layout={layout} graph={graph} shape={shape} viewArea={viewArea}
              clickable={clickable} onHover={onHover} onClick={onClick} onMarker={onMarker}
            />
          </svg>
          <svg className="map-overlay" width={layout.width} height={layout.height} viewBox={`0 0 ${layout.width} ${layout.height}`}>
            {current && exits.filter((d) => stubDirs[d] && !used.has(d)).map((d) => {
              const [dx, dy] = stubDirs[d];
              return (
                <line key={d} data-stub={d} x1={ccx} y1={ccy} x2={ccx + dx * 0.42 * cell} y2={ccy + dy * 0.42 * cell}
                  stroke="#6a6a6a" strokeWidth={2} strokeDasharray="2 2" pointerEvents="none" />
              );
            })}
            {current && (
              <g pointerEvents="none"><RoomShape id={current.id} shape={shape} cx={ccx} cy={ccy} fill={environmentFill(current.environment)} stroke="#c9a227" width={3} /></g>
            )}
            {hovered && hovered.id !== current?.id && (() => {
              const [hx, hy] = layout.at(hovered);
              return <g pointerEvents="none" data-hover={hovered.id}><RoomShape id={hovered.id} shape={shape} cx={hx} cy={hy} fill="none" stroke="#6ab0f3" width={3} /></g>;
            })()}
          </svg>
        </div>
      </div>
    );
  }

  const roomCount = layout.rooms.length;
  const title = current ? current.name || current.id : ownArea ? t('map.mapTitle') : viewArea || t('map.mapTitle');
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
            {roomCount > 0 && <span className="map-count"> {roomCount}</span>}
            {currentId !== null && <button type="button" className="map-new-area" title={t('map.nameArea')} onClick={() => { setDraft(''); setEditing(true); }}>
              {t('map.newArea')}
            </button>}
          </div>
          {editing && (
            <div className="map-area-editor">
              <input
                autoFocus list="mapAreaNames" value={draft} placeholder={t('map.areaNamePlaceholder')}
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
      {hover && (
        <div className="map-tip" style={{ left: hover.x + 12, top: hover.y + 12 }}>
          {hover.room.name || hover.room.id}
          {hover.room.environment && ` (${hover.room.environment})`}
          {hover.room.desc && <div>{hover.room.desc}</div>}
        </div>
      )}
      {marker && <div className="map-tip" data-tip="area" style={{ left: marker.x + 12, top: marker.y + 12 }}>{marker.body}</div>}
    </div>
  );
}
