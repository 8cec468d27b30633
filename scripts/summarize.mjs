// Sums the results of every test layer into one line "N passed, N failed".
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
let passed = 0;
let failed = 0;
const lines = existsSync(join(dir, 'layers.txt'))
  ? readFileSync(join(dir, 'layers.txt'), 'utf8').trim().split('\n')
  : [];
for (const line of lines) {
  const [name, rcText, kind] = line.split(' ');
  const rc = Number(rcText);
  if (kind === 'check') {
    // A check names no tests: clean, or one failure.
    console.log(`  ${name}: ${rc === 0 ? 'clean' : '1 failed'}`);
    if (rc !== 0) failed += 1;
    continue;
  }
  let p = 0;
  let f = 0;
  const json = join(dir, `${name}.json`);
  const xml = join(dir, `${name}.xml`);
  if (existsSync(json)) {
    const r = JSON.parse(readFileSync(json, 'utf8'));
    p = r.numPassedTests ?? 0;
    f = r.numFailedTests ?? 0;
  } else if (existsSync(xml)) {
    const m = readFileSync(xml, 'utf8').match(/<testsuite\b[^>]*>/);
    if (m) {
      const attr = (k) => Number((m[0].match(new RegExp(`\\b${k}="(\\d+)"`)) ?? [])[1] ?? 0);
      f = attr('failures') + attr('errors');
      p = attr('tests') - f - attr('skipped') - attr('disabled');
    }
  }
  // A layer that failed without naming a failed test (a crash, a suite that did not load) counts once.
  if (rc !== 0 && f === 0) f = 1;
  console.log(`  ${name}: ${p} passed, ${f} failed`);
  passed += p;
  failed += f;
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 || passed === 0 ? 1 : 0);
