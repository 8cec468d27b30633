#!/usr/bin/env node
// Calendar figures in Chromium (not a test: prints figures).
//   expansion  2,000 recurring events (daily, weekly with days, every other week, monthly by day
//              and by weekday, in four zones) expanded over a year by expandEvents, beside the
//              same rules listed by rrule alone between the same bounds: median of RUNS, and
//              the ratio (the wrapper's cost on top of the engine).
//   month      the month view rendered with 500 events in its 42 days (React commit and layout),
//              beside the same grid without events: median of RUNS.
// Usage: node bench/calendar/bench.mjs [RUNS]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';

const runs = Number(process.argv[2] ?? 9);
const root = fileURLToPath(new URL('../..', import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'cal-bench-'));

await build({
  configFile: false,
  logLevel: 'warn',
  root,
  plugins: [react()],
  resolve: { alias: { '@ui': join(root, 'ui') } },
  define: { 'process.env.NODE_ENV': '"production"' },
  build: {
    outDir: out,
    emptyOutDir: true,
    target: 'es2022',
    minify: true,
    lib: {
      entry: join(root, 'bench/calendar/entry.tsx'),
      formats: ['iife'],
      name: 'CalBenchBundle',
      fileName: () => 'bench.js',
    },
  },
});
const script = readFileSync(join(out, 'bench.js'), 'utf8');
rmSync(out, { recursive: true, force: true });

const executable =
  process.env.KAVIX_CHROMIUM ??
  execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({
  executablePath: executable,
  headless: true,
  chromiumSandbox: process.getuid?.() !== 0,
  args: ['--disable-gpu'],
});
const page = await browser.newPage();
await page.setContent('<!doctype html><html><body></body></html>');
await page.addScriptTag({ content: script });

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const result = await page.evaluate((runs) => {
  const b = window.calBench;
  const events = b.makeEvents(2000, true);
  const time = (fn) => {
    const t0 = performance.now();
    const n = fn();
    return [performance.now() - t0, n];
  };
  time(() => b.wrapped(events));
  time(() => b.bare(events)); // warm up
  const w = [],
    r = [],
    m500 = [],
    m0 = [];
  let occ = 0,
    occBare = 0;
  for (let i = 0; i < runs; i++) {
    const [tw, nw] = time(() => b.wrapped(events));
    w.push(tw);
    occ = nw;
    const [tr, nr] = time(() => b.bare(events));
    r.push(tr);
    occBare = nr;
  }
  const month = b.monthOccurrences(500);
  b.renderMonth(month);
  b.renderMonth([]);
  for (let i = 0; i < runs; i++) {
    m500.push(b.renderMonth(month));
    m0.push(b.renderMonth([]));
  }
  return { w, r, m500, m0, occ, occBare, monthCount: month.length };
}, runs);
await browser.close();

const mw = median(result.w),
  mr = median(result.r);
console.log(
  `expansion, 2,000 recurring events over a year (${result.occ} occurrences; rrule alone lists ${result.occBare} candidates):`,
);
console.log(
  `  expandEvents ${mw.toFixed(1)} ms   rrule alone ${mr.toFixed(1)} ms   ratio ${(mw / mr).toFixed(2)}   (median of ${runs})`,
);
console.log(
  `month view, ${result.monthCount} occurrences: ${median(result.m500).toFixed(1)} ms   empty grid ${median(result.m0).toFixed(1)} ms   (median of ${runs})`,
);
