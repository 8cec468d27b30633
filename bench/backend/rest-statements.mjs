// Turns the statement log of one request into a pgbench script that sends the same statements with
// the same bound values. Usage: node rest-statements.mjs LOG MARKER SCRIPT DEFINES [pipeline]
// LOG is the cluster's log with log_statement = all; MARKER a text found only in the request's
// query (the last statement holding it is taken, with its transaction on the same server process:
// from begin to commit, or from its settings to the query when it was sent without begin). SCRIPT
// gets the pgbench script; DEFINES one `-D` value per line (the bound values, as pgbench
// variables). With `pipeline` the script sends the transaction as one pipeline (one round trip),
// otherwise one statement at a time.
import { readFileSync, writeFileSync } from 'node:fs';

const [logFile, marker, scriptFile, definesFile, mode] = process.argv.slice(2);
const head = /^\d{4}-\d\d-\d\d [\d:.]+ \S+ \[(\d+)\] (\w+):  (.*)$/;

// Log entries: server process, level, text (continuation lines joined).
const entries = [];
for (const line of readFileSync(logFile, 'utf8').split('\n')) {
  const m = head.exec(line);
  if (m) entries.push({ pid: m[1], level: m[2], text: m[3] });
  else if (entries.length && line.startsWith('\t')) entries[entries.length - 1].text += '\n' + line.slice(1);
}

const statement = /^(?:statement|execute [^:]+): ([\s\S]*)$/;
function parameters(text) {
  const values = {};
  const item = /\$(\d+) = (NULL|'((?:[^']|'')*)')(?:, |$)/y;
  let rest = text.replace(/^parameters: /, '');
  item.lastIndex = 0;
  let m;
  while (item.lastIndex < rest.length && (m = item.exec(rest))) {
    values[m[1]] = m[2] === 'NULL' ? null : m[3].replaceAll("''", "'");
  }
  return values;
}

// The statements of each server process, in order, with their bound values.
const byPid = new Map();
for (const e of entries) {
  const list = byPid.get(e.pid) ?? [];
  byPid.set(e.pid, list);
  const s = e.level === 'LOG' && statement.exec(e.text);
  if (s) list.push({ sql: s[1].trim(), params: {} });
  else if (e.level === 'DETAIL' && e.text.startsWith('parameters: ') && list.length)
    list[list.length - 1].params = parameters(e.text);
}

let found = null;
for (const [pid, list] of byPid) {
  list.forEach((s, i) => {
    if (s.sql.includes(marker)) found = { pid, list, at: i };
  });
}
if (!found) {
  console.error(`no statement with ${marker} in ${logFile}`);
  process.exit(1);
}
const { list, at } = found;
// The request's transaction: from begin to commit, or, sent without begin (a read-only round trip
// ended by a sync), from its settings statement to the query.
const settings = /^select set_config\('role'/i;
let first = at;
while (first > 0 && !/^begin\b/i.test(list[first].sql) && !settings.test(list[first].sql)) first--;
let last = at;
const implicit = settings.test(list[first].sql) && !(first > 0 && /^begin\b/i.test(list[first - 1].sql));
if (!implicit) {
  if (settings.test(list[first].sql)) first--;
  while (last < list.length - 1 && !/^(commit|rollback)\b/i.test(list[last].sql)) last++;
  if (!/^begin\b/i.test(list[first].sql) || !/^(commit|rollback)\b/i.test(list[last].sql)) {
    console.error('the request did not run as one transaction from begin to commit');
    process.exit(1);
  }
} else if (!settings.test(list[first].sql)) {
  console.error("no settings statement before the request's query");
  process.exit(1);
}

const defines = [];
const lines = [];
list.slice(first, last + 1).forEach((s, i) => {
  const sql = s.sql.replace(/\$(\d+)\b/g, (_, n) => {
    if (!(n in s.params)) throw new Error(`no value for $${n} in: ${s.sql}`);
    if (s.params[n] === null) return 'NULL';
    const name = `s${i}p${n}`;
    defines.push(`${name}=${s.params[n]}`);
    return `:${name}`;
  });
  lines.push(sql.replace(/;?\s*$/, ';'));
});
// One pipeline is one sync, as the backend sends it; one statement at a time, a transaction without
// begin needs one around it to keep its settings.
const stepwise = implicit ? ['begin read only;', ...lines, 'commit;'] : lines;
const body = mode === 'pipeline' ? ['\\startpipeline', ...lines, '\\endpipeline'] : stepwise;
writeFileSync(scriptFile, body.join('\n') + '\n');
writeFileSync(definesFile, defines.join('\n') + '\n');
console.log(lines.map((l) => '  ' + l).join('\n'));
