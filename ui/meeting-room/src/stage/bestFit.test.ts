import { describe, expect, it } from 'vitest';
import { bestFit } from './bestFit';

describe('bestFit', () => {
  it.each([
    { n: 4, w: 1000, h: 600, columns: 2, width: 496 },
    { n: 2, w: 1000, h: 600, columns: 1, width: 526.222 },
    { n: 1, w: 1000, h: 600, columns: 1, width: 1000 },
    { n: 3, w: 1600, h: 300, columns: 3, width: 528 },
    { n: 9, w: 1280, h: 720, columns: 3, width: 417.185 },
    { n: 6, w: 400, h: 2000, columns: 1, width: 400 },
    // One and two columns both give 160 px: the smaller count wins.
    { n: 2, w: 328, h: 188, columns: 1, width: 160 },
  ])('$n tiles in $w × $h take $columns column(s) of $width px', ({ n, w, h, columns, width }) => {
    const fit = bestFit(n, w, h);
    expect(fit.columns).toBe(columns);
    expect(fit.width).toBeCloseTo(width, 2);
    expect(fit.height).toBeCloseTo((fit.width * 9) / 16, 6);
  });

  it('makes the two tiles of a 1000 × 600 stage 296 px high', () => {
    expect(bestFit(2, 1000, 600).height).toBeCloseTo(296, 6);
  });

  it('fits nothing in a box of no size', () => {
    expect(bestFit(3, 0, 0)).toEqual({ columns: 1, width: 0, height: 0 });
  });
});
