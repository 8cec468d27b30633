// A table of the call's sent or received media figures.
import { cx } from '@ui/foundation/src/kit';
import { LOSS_WARN_PERCENT, type CallStatsRow } from './stats';

export function StatsTable({ rows, received = false }: { rows: CallStatsRow[]; received?: boolean }) {
  if (rows.length === 0) {
    return (
      <p className="text-xs text-chrome-text/70">
        {received ? 'No recibes video ni audio en este momento.' : 'No estás enviando video ni audio.'}
      </p>
    );
  }
  return (
    <table className="w-full text-xs">
      <tbody>
        {rows.map((row, i) => (
          <tr key={`${row.who}:${row.what}:${i}`} className="border-b border-white/5 align-top last:border-0">
            <td className="py-1.5 pr-2">
              <div className="font-semibold text-white">{row.who}</div>
              <div className="text-chrome-text/60">{row.what}</div>
            </td>
            <td className="py-1.5 pr-2 text-chrome-text">
              {row.res && <div>{row.res}</div>}
              {!!row.fps && <div className="text-chrome-text/60">{row.fps} fps</div>}
            </td>
            <td className="py-1.5 text-right text-chrome-text">
              <div>{row.kbps} kbps</div>
              {received && row.loss !== undefined && (
                <div className={row.loss > LOSS_WARN_PERCENT ? 'text-warning' : 'text-chrome-text/60'}>
                  {row.loss.toFixed(1)}% pérd. · {row.jitter ?? 0} ms
                </div>
              )}
              {row.note && <div className={cx(received ? 'text-chrome-text/60' : 'text-warning')}>{row.note}</div>}
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
