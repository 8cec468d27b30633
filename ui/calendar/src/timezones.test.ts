import { describe, expect, it } from 'vitest';
import {
  fromZoneWallClock,
  instantToZoned,
  localTimeZone,
  toZoneWallClock,
  zonedToInstant,
  zoneFormatter,
  zoneOffset,
} from './timezones';

const wall = (text: string) => Date.parse(`${text}Z`);
const iso = (t: number) => new Date(t).toISOString();

describe('wall clock to instant across clock changes', () => {
  it.each([
    // zone, wall clock, expected instant, what the zone's clock shows then
    ['Europe/Madrid', '2026-03-29T02:30:00', '2026-03-29T01:30:00.000Z', '03:30'], // skipped
    ['Europe/Madrid', '2026-10-25T02:30:00', '2026-10-25T01:30:00.000Z', '02:30'], // repeated: the later
    ['America/New_York', '2026-03-08T02:30:00', '2026-03-08T06:30:00.000Z', '01:30'], // skipped
    ['America/New_York', '2026-11-01T01:30:00', '2026-11-01T05:30:00.000Z', '01:30'], // repeated: the earlier
    ['America/Santiago', '2026-09-06T00:30:00', '2026-09-06T03:30:00.000Z', '23:30'], // skipped
    ['America/Santiago', '2026-04-04T23:30:00', '2026-04-05T02:30:00.000Z', '23:30'], // repeated: the earlier
    ['Europe/Madrid', '2026-07-01T09:00:00', '2026-07-01T07:00:00.000Z', '09:00'],
    ['America/Santiago', '2026-01-15T09:00:00', '2026-01-15T12:00:00.000Z', '09:00'],
  ])('%s %s', (zone, w, expected, shown) => {
    const t = fromZoneWallClock(wall(w), zone);
    expect(iso(t)).toBe(expected);
    expect(instantToZoned(t, zone).time).toBe(shown);
  });
});

describe('offsets and round trips', () => {
  it.each([
    ['Europe/Madrid', '2026-01-10T12:00:00.000Z', 3_600_000],
    ['Europe/Madrid', '2026-07-10T12:00:00.000Z', 7_200_000],
    ['America/New_York', '2026-07-10T12:00:00.000Z', -14_400_000],
    ['America/Santiago', '2026-07-10T12:00:00.000Z', -14_400_000],
    ['America/Santiago', '2026-01-10T12:00:00.000Z', -10_800_000],
    ['UTC', '2026-01-10T12:00:00.987Z', 0],
  ])('offset of %s at %s', (zone, at, offset) => {
    expect(zoneOffset(Date.parse(at), zone)).toBe(offset);
  });

  it('keeps historical offsets with a seconds part exact', () => {
    // Madrid kept local mean time (-0:14:44) before 1901.
    expect(zoneOffset(Date.parse('1899-06-01T12:00:00Z'), 'Europe/Madrid')).toBe(-884_000);
  });

  it('writes midnight as 00:00 and reads an empty time as 00:00', () => {
    expect(instantToZoned(Date.parse('2026-03-02T03:00:00Z'), 'America/Santiago')).toEqual({
      date: '2026-03-02',
      time: '00:00',
    });
    expect(iso(zonedToInstant('2026-01-15', '', 'UTC'))).toBe('2026-01-15T00:00:00.000Z');
    expect(iso(zonedToInstant('2026-06-30', '23:59', 'Europe/Madrid'))).toBe('2026-06-30T21:59:00.000Z');
  });

  it.each(['Europe/Madrid', 'America/New_York', 'America/Santiago', 'Asia/Kolkata'])(
    'gives back the instant without seconds through the date and time text in %s',
    (zone) => {
      for (
        let t = Date.parse('2026-01-01T00:00:00Z');
        t < Date.parse('2027-01-01T00:00:00Z');
        t += 7 * 3_600_000 + 12_345
      ) {
        const { date, time } = instantToZoned(t, zone);
        const back = zonedToInstant(date, time, zone);
        const cut = t - (t % 60_000);
        // Times repeated by a change back may come back as the other instant of the pair.
        if (back !== cut) expect(Math.abs(back - cut)).toBe(3_600_000);
        else expect(back).toBe(cut);
        expect(toZoneWallClock(back, zone) % 60_000).toBe(0);
      }
    },
  );

  it('makes one formatter per zone and names a local zone', () => {
    expect(zoneFormatter('Asia/Tokyo')).toBe(zoneFormatter('Asia/Tokyo'));
    expect(localTimeZone()).toMatch(/\S/);
  });
});
