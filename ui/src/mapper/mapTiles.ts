// The still part of the map (exits, rooms, area markers) painted on canvas tiles. Only the tiles near the
// scroll box's view exist, so a large level costs memory for what is on screen, and panning only moves
// them; they are painted again only when the picture itself changes.
import { half, hexCorners, markerRadius, type Layout } from './mapLayout';

// In CSS pixels: small enough that a tile a pan uncovers paints well within a frame.
export const tileSize = 256;
// Tiles this far outside the view are painted ahead, so a pan meets painted tiles.
const ahead = 256;

const colours = {
  walked: '#555',
  inferred: '#3d3d3d',
  roomLine: '#222',
  marker: '#e0a020',
  markerLine: '#1b1b1b',
};

function traceRoom(ctx: CanvasRenderingContext2D, shape: string, cx: number, cy: number) {
  if (shape === 'circle') {
    ctx.moveTo(cx + half, cy);
    ctx.arc(cx, cy, half, 0, 2 * Math.PI);
  } else if (shape === 'hex') {
    const corners = hexCorners(cx, cy);
    ctx.moveTo(corners[0][0], corners[0][1]);
    for (let i = 1; i < corners.length; i++) ctx.lineTo(corners[i][0], corners[i][1]);
    ctx.closePath();
  } else {
    ctx.roundRect(cx - half, cy - half, 2 * half, 2 * half, 3);
  }
}

// What each tile shows: its exits, rooms and markers by index, in drawing order, sorted out once per picture.
interface TileContents {
  // Offsets into the layout's exit runs, indices into its rooms and markers.
  walked: number[];
  inferred: number[];
  rooms: number[];
  markers: number[];
  // A hash of what the tile shows: a tile whose hash a new picture keeps need not be painted again, so a
  // new room repaints the tiles around it and no others.
  hash: number;
}

const mix = (h: number, v: number) => Math.imul(h ^ (v * 8 | 0), 0x01000193) >>> 0;
const textHash = (text: string) => {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = mix(h, text.charCodeAt(i));
  return h;
};

const kindCode = { walked: 1, inferred: 2, rooms: 3, markers: 4 };

function sortIntoTiles(layout: Layout, size: number): Map<string, TileContents> {
  const tiles = new Map<string, TileContents>();
  const at = (tx: number, ty: number) => {
    const key = `${tx},${ty}`;
    let t = tiles.get(key);
    if (!t) tiles.set(key, (t = { walked: [], inferred: [], rooms: [], markers: [], hash: 0x811c9dc5 }));
    return t;
  };
  // Everything but a long exit touches one tile, or two to four at a tile's edge.
  const into = (x1: number, y1: number, x2: number, y2: number, kind: Exclude<keyof TileContents, 'hash'>, i: number, a: number, b: number, c: number, d: number) => {
    const tx1 = Math.floor(x1 / size), tx2 = Math.floor(x2 / size), ty1 = Math.floor(y1 / size), ty2 = Math.floor(y2 / size);
    for (let ty = ty1; ty <= ty2; ty++)
      for (let tx = tx1; tx <= tx2; tx++) {
        const t = at(tx, ty);
        t[kind].push(i);
        t.hash = mix(mix(mix(mix(mix(t.hash, kindCode[kind]), a), b), c), d);
      }
  };
  for (const kind of ['walked', 'inferred'] as const) {
    const list = layout[kind];
    for (let i = 0; i < list.length; i += 4) {
      const x1 = list[i], y1 = list[i + 1], x2 = list[i + 2], y2 = list[i + 3];
      into(Math.min(x1, x2) - 1, Math.min(y1, y2) - 1, Math.max(x1, x2) + 1, Math.max(y1, y2) + 1, kind, i, x1, y1, x2, y2);
    }
  }
  const r = half + 1;
  const fillHashes = new Map<string, number>();
  for (let i = 0; i < layout.rooms.length; i++) {
    const p = layout.rooms[i];
    let fill = fillHashes.get(p.fill);
    if (fill === undefined) fillHashes.set(p.fill, (fill = textHash(p.fill)));
    into(p.cx - r, p.cy - r, p.cx + r, p.cy + r, 'rooms', i, p.cx, p.cy, fill, 0);
  }
  const m = markerRadius + 1;
  for (let i = 0; i < layout.markers.length; i++) {
    const k = layout.markers[i];
    into(k.x - m, k.y - m, k.x + m, k.y + m, 'markers', i, k.x, k.y, 0, 0);
  }
  return tiles;
}

// Paints one tile's contents onto a context already scaled and moved so that it draws in picture
// coordinates; (x0, y0, w, h) is the tile's place on the picture.
function paintTile(ctx: CanvasRenderingContext2D, layout: Layout, shape: string, contents: TileContents | undefined, x0: number, y0: number, w: number, h: number) {
  ctx.clearRect(x0, y0, w, h);
  if (!contents) return;

  ctx.lineWidth = 2;
  for (const [list, exits, colour, dash] of [
    [contents.walked, layout.walked, colours.walked, []],
    [contents.inferred, layout.inferred, colours.inferred, [3, 3]],
  ] as const) {
    if (!list.length) continue;
    ctx.beginPath();
    for (const i of list) {
      ctx.moveTo(exits[i], exits[i + 1]);
      ctx.lineTo(exits[i + 2], exits[i + 3]);
    }
    ctx.setLineDash(dash);
    ctx.strokeStyle = colour;
    ctx.stroke();
  }
  ctx.setLineDash([]);

  // One path per fill keeps the number of paint calls at the number of environments, not rooms. Rooms that
  // may overlap are filled and outlined one by one instead, so that the later one covers the earlier.
  ctx.strokeStyle = colours.roomLine;
  ctx.lineWidth = 1;
  if (layout.crowded) {
    for (const i of contents.rooms) {
      const r = layout.rooms[i];
      ctx.beginPath();
      traceRoom(ctx, shape, r.cx, r.cy);
      ctx.fillStyle = r.fill;
      ctx.fill();
      ctx.stroke();
    }
  } else {
    const byFill = new Map<string, number[]>();
    for (const i of contents.rooms) {
      const fill = layout.rooms[i].fill;
      const list = byFill.get(fill);
      if (list) list.push(i);
      else byFill.set(fill, [i]);
    }
    for (const [fill, list] of byFill) {
      ctx.beginPath();
      for (const i of list) traceRoom(ctx, shape, layout.rooms[i].cx, layout.rooms[i].cy);
      ctx.fillStyle = fill;
      ctx.fill();
    }
    ctx.beginPath();
    for (const i of contents.rooms) traceRoom(ctx, shape, layout.rooms[i].cx, layout.rooms[i].cy);
    ctx.stroke();
  }

  if (!contents.markers.length) return;
  ctx.beginPath();
  for (const i of contents.markers) {
    const k = layout.markers[i];
    ctx.moveTo(k.x, k.y - markerRadius);
    ctx.lineTo(k.x + markerRadius, k.y);
    ctx.lineTo(k.x, k.y + markerRadius);
    ctx.lineTo(k.x - markerRadius, k.y);
    ctx.closePath();
  }
  ctx.fillStyle = colours.marker;
  ctx.fill();
  ctx.strokeStyle = colours.markerLine;
  ctx.stroke();
}

interface Tile {
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D | null;
  painted: boolean;
}

// Canvases a pan leaves behind are kept for the tiles it meets next: a new canvas's first paint allocates
// its pixels, which costs more than painting them.
const spareTiles = 24;

export class MapTiles {
  private readonly tiles = new Map<string, Tile>();
  private readonly spare: Tile[] = [];
  private layout: Layout | null = null;
  private contents = new Map<string, TileContents>();
  private shape = 'square';
  private dpr = 1;
  private readonly resize: ResizeObserver;
  private dprQuery: MediaQueryList | null = null;
  private near: Range = { fromX: 0, toX: 0, fromY: 0, toY: 0 };
  private readonly later = new MessageChannel();
  private laterPending = false;
  private frame = 0;
  private readonly onScroll = () => this.update();
  private readonly onDpr = () => this.changeDpr();

  constructor(private readonly host: HTMLElement, private readonly scroller: HTMLElement) {
    scroller.addEventListener('scroll', this.onScroll, { passive: true });
    // A panel that was hidden has no view to fill until it is shown again.
    this.resize = new ResizeObserver(() => this.update());
    this.resize.observe(scroller);
    this.later.port1.onmessage = () => {
      this.laterPending = false;
      this.paintAhead();
    };
    this.watchDpr();
  }

  setPicture(layout: Layout, shape: string) {
    const before = this.contents;
    if (layout !== this.layout) this.contents = sortIntoTiles(layout, tileSize);
    // Overlapping rooms paint one by one, in another order than the grouped fills: repaint all then.
    const same = shape === this.shape && this.layout !== null && layout.crowded === this.layout.crowded;
    for (const [key, tile] of this.tiles)
      if (!same || before.get(key)?.hash !== this.contents.get(key)?.hash) tile.painted = false;
    this.layout = layout;
    this.shape = shape;
    this.update();
  }

  // Paints the tiles in view at once and schedules those just outside it, one task each, so that a pan
  // meets painted tiles and no single task grows long; drops the tiles the view left behind.
  update() {
    if (!this.layout) return;
    const seen = this.range(0), near = this.range(ahead);
    this.near = near;
    for (const [key, tile] of this.tiles) {
      const [tx, ty] = key.split(',').map(Number);
      if (inRange(near, tx, ty)) continue;
      tile.canvas.remove();
      this.tiles.delete(key);
      if (this.spare.length < spareTiles) this.spare.push(tile);
    }
    const added = document.createDocumentFragment();
    for (let ty = seen.fromY; ty < seen.toY; ty++)
      for (let tx = seen.fromX; tx < seen.toX; tx++) {
        const tile = this.tile(tx, ty, added);
        if (!tile.painted) this.paint(tx, ty, tile);
      }
    this.host.append(added);
    if (this.nextAhead()) this.schedule();
  }

  destroy() {
    this.scroller.removeEventListener('scroll', this.onScroll);
    this.resize.disconnect();
    this.dprQuery?.removeEventListener('change', this.onDpr);
    cancelAnimationFrame(this.frame);
    this.later.port1.onmessage = null;
    this.later.port1.close();
    for (const tile of this.tiles.values()) tile.canvas.remove();
    this.tiles.clear();
    this.spare.length = 0;
    this.layout = null;
    this.contents.clear();
  }

  // The tiles that meet the scroll box's view grown by `grow` on every side.
  private range(grow: number): Range {
    const layout = this.layout!;
    if (this.scroller.clientWidth <= 0 || this.scroller.clientHeight <= 0) return { fromX: 0, toX: 0, fromY: 0, toY: 0 };
    const view = this.scroller.getBoundingClientRect();
    const at = this.host.getBoundingClientRect();
    const left = view.left - at.left - grow, top = view.top - at.top - grow;
    const right = left + this.scroller.clientWidth + 2 * grow, bottom = top + this.scroller.clientHeight + 2 * grow;
    return {
      fromX: Math.max(0, Math.floor(left / tileSize)), toX: Math.min(Math.ceil(layout.width / tileSize), Math.ceil(right / tileSize)),
      fromY: Math.max(0, Math.floor(top / tileSize)), toY: Math.min(Math.ceil(layout.height / tileSize), Math.ceil(bottom / tileSize)),
    };
  }

  // One tile ahead per frame, painted just after the frame went out, so that the tiles in view reach
  // the screen first and no frame waits for tiles it does not show.
  private schedule() {
    if (this.laterPending) return;
    this.laterPending = true;
    this.frame = requestAnimationFrame(() => this.later.port2.postMessage(0));
  }

  // A tile near the view that is not painted yet: a missing one, or one of the picture before.
  private nextAhead(): [number, number] | null {
    const near = this.near;
    for (let ty = near.fromY; ty < near.toY; ty++)
      for (let tx = near.fromX; tx < near.toX; tx++) if (!this.tiles.get(`${tx},${ty}`)?.painted) return [tx, ty];
    return null;
  }

  private paintAhead() {
    if (!this.layout) return;
    const next = this.nextAhead();
    if (!next) return;
    const added = document.createDocumentFragment();
    this.paint(next[0], next[1], this.tile(next[0], next[1], added));
    this.host.append(added);
    if (this.nextAhead()) this.schedule();
  }

  private tile(tx: number, ty: number, added: DocumentFragment): Tile {
    const key = `${tx},${ty}`;
    let tile = this.tiles.get(key);
    if (!tile) {
      this.tiles.set(key, (tile = this.takeTile(tx, ty)));
      added.append(tile.canvas);
    }
    return tile;
  }

  private takeTile(tx: number, ty: number): Tile {
    let tile = this.spare.pop();
    if (!tile) {
      const canvas = document.createElement('canvas');
      canvas.className = 'map-tile';
      canvas.style.width = canvas.style.height = `${tileSize}px`;
      canvas.width = canvas.height = Math.round(tileSize * this.dpr);
      // A context made while the canvas is in the document forces a style and layout pass of the page;
      // made before, it costs nothing of the kind.
      tile = { canvas, ctx: canvas.getContext('2d'), painted: false };
    }
    tile.painted = false;
    tile.canvas.style.left = `${tx * tileSize}px`;
    tile.canvas.style.top = `${ty * tileSize}px`;
    return tile;
  }

  private paint(tx: number, ty: number, tile: Tile) {
    const { ctx, canvas } = tile;
    if (!ctx) return;
    const scale = canvas.width / tileSize;
    const x0 = tx * tileSize, y0 = ty * tileSize;
    ctx.setTransform(scale, 0, 0, scale, -x0 * scale, -y0 * scale);
    paintTile(ctx, this.layout!, this.shape, this.contents.get(`${tx},${ty}`), x0, y0, tileSize, tileSize);
    tile.painted = true;
  }

  // Sharper or lighter tiles for a screen of another density, or a zoomed page.
  private changeDpr() {
    this.watchDpr();
    const size = Math.round(tileSize * this.dpr);
    for (const tile of this.tiles.values()) {
      tile.canvas.width = tile.canvas.height = size;
      tile.painted = false;
    }
    this.spare.length = 0;
    this.update();
  }

  private watchDpr() {
    this.dprQuery?.removeEventListener('change', this.onDpr);
    this.dpr = window.devicePixelRatio || 1;
    this.dprQuery = window.matchMedia(`(resolution: ${this.dpr}dppx)`);
    this.dprQuery.addEventListener('change', this.onDpr);
  }
}

type Range = { fromX: number; toX: number; fromY: number; toY: number };
const inRange = (r: Range, tx: number, ty: number) => tx >= r.fromX && tx < r.toX && ty >= r.fromY && ty < r.toY;
