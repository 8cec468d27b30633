// The column count that gives n tiles of 16:9 the largest width inside a box of W × H with 8 px
// gaps both ways. Ties keep the smaller column count.
export const GRID_GAP = 8;
export const TILE_ASPECT = 16 / 9;

export interface GridFit {
  columns: number;
  width: number;
  height: number;
}

export function bestFit(n: number, width: number, height: number): GridFit {
  let best = { columns: 1, width: 0 };
  for (let c = 1; c <= n; c += 1) {
    const rows = Math.ceil(n / c);
    const byWidth = (width - GRID_GAP * (c - 1)) / c;
    const byHeight = ((height - GRID_GAP * (rows - 1)) / rows) * TILE_ASPECT;
    const w = Math.min(byWidth, byHeight);
    if (w > best.width) best = { columns: c, width: w };
  }
  return { ...best, height: best.width / TILE_ASPECT };
}
