// The week and day views: hours down, days across, occurrences placed by their times.
import { useEffect, useRef, useState } from 'react';
import { Repeat, Video } from 'lucide-react';
import { cx } from '@ui/foundation/src/kit';
import { addDays, atWallMinutes, eventColor, layoutDayColumns, wallMinutes, WEEKDAYS_SHORT } from '../layout';
import { formatTime } from '../dates';
import type { AttendeeResponse, EventOccurrence } from '../types';
import { EventChip, responseStyle } from './EventChip';

export const HOUR_PX = 48;
const DAY_MS = 86_400_000;

interface Props {
  days: Date[];
  occurrences: EventOccurrence[];
  responses: Map<string, AttendeeResponse>;
  open: (o: EventOccurrence) => void;
  create: (start: number) => void;
}

const isAllDayLike = (o: EventOccurrence) => o.event.all_day || o.end - o.start >= DAY_MS;

// Minutes after midnight of the half hour under a pointer offset in px.
export function halfHourAt(offsetPx: number): number {
  return Math.max(0, Math.min(47, Math.floor((offsetPx / HOUR_PX) * 2))) * 30;
}

function NowLine() {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const id = setInterval(() => setNow(new Date()), 60_000);
    return () => clearInterval(id);
  }, []);
  const top = ((now.getHours() * 60 + now.getMinutes()) / 60) * HOUR_PX;
  return (
    <div
      data-testid="now-line"
      className="pointer-events-none absolute left-0 right-0 z-20 h-[2px] bg-danger"
      style={{ top }}
    >
      <span className="absolute -left-1 -top-[3px] h-2 w-2 rounded-full bg-danger" />
    </div>
  );
}

export function TimeGrid({ days, occurrences, responses, open, create }: Props) {
  const scroller = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 360;
  }, []);
  const today = new Date().toDateString();
  const allDay = occurrences.filter(isAllDayLike);
  const timed = occurrences.filter((o) => !isAllDayLike(o));
  const columns = `56px repeat(${days.length}, minmax(0, 1fr))`;
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="time-grid">
      <div className="grid border-b border-border" style={{ gridTemplateColumns: columns }}>
        <div />
        {days.map((d) => (
          <div key={d.getTime()} className="flex flex-col items-center py-1.5">
            <span className="text-[11px] font-semibold uppercase text-muted">
              {WEEKDAYS_SHORT[(d.getDay() + 6) % 7]}
            </span>
            <span
              className={cx(
                'flex h-7 w-7 items-center justify-center rounded-full text-[15px]',
                d.toDateString() === today && 'bg-primary text-primary-contrast',
              )}
            >
              {d.getDate()}
            </span>
          </div>
        ))}
      </div>
      {allDay.length > 0 && (
        <div className="grid border-b border-border" style={{ gridTemplateColumns: columns }}>
          <div className="px-1 py-1 text-right text-[10px] text-muted">todo el día</div>
          {days.map((d) => {
            const s = d.getTime();
            const e = addDays(d, 1).getTime();
            return (
              <div key={s} className="flex flex-col gap-0.5 p-0.5">
                {allDay
                  .filter((o) => o.start < e && o.end > s)
                  .map((o) => (
                    <EventChip key={o.key} occurrence={o} response={responses.get(o.event.id)} open={open} compact />
                  ))}
              </div>
            );
          })}
        </div>
      )}
      <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto">
        <div className="relative grid" style={{ gridTemplateColumns: columns, height: 24 * HOUR_PX }}>
          <div className="relative">
            {Array.from({ length: 23 }, (_, i) => i + 1).map((h) => (
              <span
                key={h}
                className="absolute right-1.5 -translate-y-1/2 text-[10px] text-muted"
                style={{ top: h * HOUR_PX }}
              >
                {String(h).padStart(2, '0')}:00
              </span>
            ))}
          </div>
          {days.map((d) => {
            const s0 = d.getTime();
            const s1 = addDays(d, 1).getTime();
            const blocks = layoutDayColumns(
              timed.filter((o) => (o.start < s1 && o.end > s0) || (o.start === o.end && o.start >= s0 && o.start < s1)),
              s0,
            );
            return (
              <div
                key={s0}
                data-day={s0}
                className="relative border-l border-border"
                onClick={(e) => {
                  const rect = e.currentTarget.getBoundingClientRect();
                  create(atWallMinutes(s0, halfHourAt(e.clientY - rect.top)));
                }}
              >
                {Array.from({ length: 24 }, (_, h) => (
                  <div key={h} className="border-b border-border/60" style={{ height: HOUR_PX }} />
                ))}
                {d.toDateString() === today && <NowLine />}
                {blocks.map(({ occurrence: o, col, cols }) => {
                  const from = wallMinutes(Math.max(o.start, s0), s0, s1);
                  const to = wallMinutes(Math.min(o.end, s1), s0, s1);
                  const top = (from / 60) * HOUR_PX;
                  const h = Math.max(20, ((to - from) / 60) * HOUR_PX);
                  const color = eventColor(o);
                  return (
                    <button
                      type="button"
                      key={o.key}
                      data-event-block={o.key}
                      title={o.event.title}
                      onClick={(e) => {
                        e.stopPropagation();
                        open(o);
                      }}
                      className="absolute z-10 overflow-hidden rounded-md border-l-[3px] px-1.5 py-0.5 text-left text-[12px] text-text hover:z-30"
                      style={{
                        top,
                        height: h - 2,
                        left: `calc(${(col / cols) * 100}% + 2px)`,
                        width: `calc(${100 / cols}% - 4px)`,
                        borderLeftColor: color,
                        background: `color-mix(in srgb, ${color} 18%, var(--surface))`,
                        ...responseStyle(responses.get(o.event.id)),
                      }}
                    >
                      <span className="flex items-center gap-1 font-semibold">
                        {o.event.meeting_id && <Video size={12} aria-hidden />}
                        {o.recurring && <Repeat size={12} aria-hidden />}
                        <span className="truncate">{o.event.title}</span>
                      </span>
                      {h > 34 && (
                        <span className="block truncate text-[11px] text-muted">
                          {formatTime(o.start)} – {formatTime(o.end)}
                          {o.event.location ? ` · ${o.event.location}` : ''}
                        </span>
                      )}
                    </button>
                  );
                })}
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
