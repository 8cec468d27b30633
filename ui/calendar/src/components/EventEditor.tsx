// The dialog that creates or edits an event, its attendees, recurrence and reminders.
import { useEffect, useMemo, useRef, useState } from 'react';
import { X } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useFeedback } from '@ui/foundation/src/feedback';
import { Button, cx, Field, FormModal, Input, Select, TextArea } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { PeoplePicker, UserAvatar, usePeople } from '@ui/people/src';
import {
  checkForm,
  defaultZone,
  formTimes,
  hasOwnMeeting,
  initialForm,
  saveEvent,
  zoneChoices,
  type EditorBase,
  type EditorForm,
  type EventEditorState,
} from '../editor';
import { REMINDER_OPTIONS, toggleReminder } from '../reminders';
import { notifyCalendarChanged } from '../scheduler';
import { loadEventAttendeeIds, loadOwnReminders } from '../services/calendar';
import type { Frequency } from '../types';
import { AvailabilityStrip } from './AvailabilityStrip';

interface Props {
  state: EventEditorState | null;
  close: () => void;
  saved: () => void;
}

const FREQ_CHOICES: [Frequency, string][] = [
  ['none', 'No se repite'],
  ['daily', 'Diariamente'],
  ['weekly', 'Semanalmente'],
  ['monthly', 'Mensualmente'],
  ['yearly', 'Anualmente'],
];
const DAY_LETTERS = ['L', 'M', 'X', 'J', 'V', 'S', 'D'];

export function EventEditor({ state, close, saved }: Props) {
  const client = useBackend();
  const { org, profile, session, can } = useOrg();
  const { byId } = usePeople();
  const { toast } = useFeedback();
  const userId = session?.user.id ?? '';
  const zoneDefault = defaultZone(profile?.timezone);
  const mayMeet = can('meetings.create');
  const [form, setForm] = useState<EditorForm | null>(null);
  const [base, setBase] = useState<EditorBase | null>(null);
  const [picking, setPicking] = useState(false);
  const titleRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setPicking(false);
    if (!state) {
      setForm(null);
      setBase(null);
      return;
    }
    const filled = initialForm(state, zoneDefault, mayMeet);
    setForm(filled);
    if (state.mode === 'create') {
      setBase({ event: null, occurrence: null, scope: null, attendees: [], reminders: [], recurrence: null });
      return;
    }
    const ev = state.occurrence.event;
    const b: EditorBase = {
      event: ev,
      occurrence: state.occurrence,
      scope: state.scope,
      attendees: [],
      reminders: [],
      recurrence: state.scope === 'all' ? filled.recurrence : null,
    };
    setBase(b);
    let live = true;
    void Promise.all([loadEventAttendeeIds(client, ev.id), loadOwnReminders(client, ev.id, userId)]).then(
      ([ids, rems]) => {
        if (!live) return;
        // The form's people: the attendees without the creator and without the user.
        const people = ids.filter((u) => u !== ev.created_by && u !== userId);
        const minutes = rems.map((r) => r.minutes_before).sort((x, y) => x - y);
        setForm((f) => (f ? { ...f, attendees: people, reminders: minutes } : f));
        setBase({ ...b, attendees: state.scope === 'all' ? people : [], reminders: state.scope === 'all' ? rems : [] });
      },
    );
    return () => {
      live = false;
    };
  }, [state, client, userId, zoneDefault, mayMeet]);

  const times = useMemo(() => (form ? formTimes(form) : { start: 0, end: 0 }), [form]);
  if (!state || !form || !base) return null;
  const set = (patch: Partial<EditorForm>) => setForm((f) => (f ? { ...f, ...patch } : f));
  const setRec = (patch: Partial<EditorForm['recurrence']>) => set({ recurrence: { ...form.recurrence, ...patch } });
  const occurrenceOnly = state.mode === 'edit' && state.scope === 'this' && !!state.occurrence.event.rrule;
  const title = state.mode === 'create' ? 'Nuevo evento' : occurrenceOnly ? 'Editar este evento' : 'Editar evento';

  return (
    <FormModal
      open
      onClose={close}
      title={title}
      width={640}
      submitLabel={state.mode === 'create' ? 'Crear evento' : 'Guardar'}
      validate={() => checkForm(form)}
      onSubmit={() => saveEvent(client, form, base, org.id, userId)}
      onDone={() => {
        toast(state.mode === 'edit' ? 'Evento actualizado' : 'Evento creado', 'success');
        notifyCalendarChanged();
        saved();
        close();
      }}
    >
      <Input
        ref={titleRef}
        autoFocus
        aria-label="Título"
        placeholder="Añade un título"
        maxLength={200}
        className="text-[17px] font-semibold"
        value={form.title}
        onChange={(e) => set({ title: e.target.value })}
      />
      <div className="flex gap-2">
        {(['personal', 'org'] as const).map((k) => (
          <Button
            key={k}
            size="sm"
            variant={form.calendar === k ? 'primary' : 'secondary'}
            disabled={k === 'org' && !can('calendar.org_manage')}
            onClick={() => set({ calendar: k })}
          >
            {k === 'personal' ? 'Mi calendario' : `Calendario de ${org.trade_name}`}
          </Button>
        ))}
      </div>
      <div className="flex flex-wrap items-end gap-2">
        <Field label="Fecha de inicio" htmlFor="ev-start-date" className="w-40">
          <Input
            id="ev-start-date"
            type="date"
            value={form.startDate}
            onChange={(e) => {
              const v = e.target.value;
              set({ startDate: v, ...(v > form.endDate ? { endDate: v } : {}) });
            }}
          />
        </Field>
        {!form.allDay && (
          <Field label="Hora de inicio" htmlFor="ev-start-time" className="w-28">
            <Input
              id="ev-start-time"
              type="time"
              value={form.startTime}
              onChange={(e) => set({ startTime: e.target.value })}
            />
          </Field>
        )}
        <span className="pb-2.5 text-muted">–</span>
        {!form.allDay && (
          <Field label="Hora de término" htmlFor="ev-end-time" className="w-28">
            <Input
              id="ev-end-time"
              type="time"
              value={form.endTime}
              onChange={(e) => set({ endTime: e.target.value })}
            />
          </Field>
        )}
        <Field label="Fecha de término" htmlFor="ev-end-date" className="w-40">
          <Input id="ev-end-date" type="date" value={form.endDate} onChange={(e) => set({ endDate: e.target.value })} />
        </Field>
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <label className="flex items-center gap-2 text-[13px]">
          <input type="checkbox" checked={form.allDay} onChange={(e) => set({ allDay: e.target.checked })} /> Todo el
          día
        </label>
        <Select
          aria-label="Zona horaria"
          className="w-64"
          value={form.zone}
          onChange={(e) => set({ zone: e.target.value })}
        >
          {zoneChoices(form.zone, zoneDefault).map((z) => (
            <option key={z} value={z}>
              {z.replace(/_/g, ' ')}
            </option>
          ))}
        </Select>
      </div>
      {occurrenceOnly ? (
        <p className="text-[13px] text-muted">Sólo se modificará esta ocurrencia.</p>
      ) : (
        <div className="flex flex-wrap items-center gap-2 text-[13px]">
          <Select
            aria-label="Repetición"
            className="w-44"
            value={form.recurrence.freq}
            onChange={(e) => setRec({ freq: e.target.value as Frequency })}
          >
            {FREQ_CHOICES.map(([v, label]) => (
              <option key={v} value={v}>
                {label}
              </option>
            ))}
          </Select>
          {form.recurrence.freq !== 'none' && (
            <>
              <span>cada</span>
              <Input
                aria-label="Intervalo"
                type="number"
                min={1}
                max={30}
                className="w-20"
                value={form.recurrence.interval || ''}
                onChange={(e) => setRec({ interval: Number(e.target.value) || 0 })}
              />
              <span>hasta</span>
              <Input
                aria-label="Repetir hasta"
                type="date"
                className="w-40"
                value={form.recurrence.until}
                onChange={(e) => setRec({ until: e.target.value })}
              />
            </>
          )}
          {form.recurrence.freq === 'weekly' && (
            <div className="flex gap-1">
              {DAY_LETTERS.map((l, i) => {
                const on = form.recurrence.byweekday.includes(i);
                return (
                  <button
                    key={l}
                    type="button"
                    aria-pressed={on}
                    onClick={() =>
                      setRec({
                        byweekday: on
                          ? form.recurrence.byweekday.filter((d) => d !== i)
                          : [...form.recurrence.byweekday, i],
                      })
                    }
                    className={cx(
                      'h-7 w-7 rounded-full border text-[12px]',
                      on ? 'border-primary bg-primary text-primary-contrast' : 'border-border',
                    )}
                  >
                    {l}
                  </button>
                );
              })}
            </div>
          )}
        </div>
      )}
      <div className="flex flex-col gap-2">
        <div className="flex flex-wrap items-center gap-1.5">
          {form.attendees.map((u) => (
            <span
              key={u}
              className="flex items-center gap-1 rounded-full border border-border py-0.5 pl-0.5 pr-1.5 text-[12px]"
            >
              <UserAvatar id={u} size={22} />
              {byId.get(u)?.full_name || 'Usuario'}
              <button
                type="button"
                aria-label="Quitar participante"
                onClick={() => set({ attendees: form.attendees.filter((x) => x !== u) })}
              >
                <X size={12} />
              </button>
            </span>
          ))}
          <Button size="sm" variant="secondary" onClick={() => setPicking((p) => !p)}>
            {picking ? 'Listo' : 'Añadir participantes'}
          </Button>
        </div>
        {picking && <PeoplePicker value={form.attendees} onChange={(v) => set({ attendees: v })} />}
        {!form.allDay && form.startDate && (
          <AvailabilityStrip
            orgId={org.id}
            users={[userId, ...form.attendees]}
            day={form.startDate}
            zone={form.zone}
            selectionStart={times.start}
            selectionEnd={times.end}
            editedEventId={state.mode === 'edit' ? state.occurrence.event.id : null}
          />
        )}
      </div>
      <label className={cx('flex items-center gap-2 text-[13px]', (!mayMeet || hasOwnMeeting(base)) && 'opacity-60')}>
        <input
          type="checkbox"
          checked={form.meeting}
          disabled={!mayMeet || hasOwnMeeting(base)}
          onChange={(e) => set({ meeting: e.target.checked })}
        />
        Añadir videollamada de KAVIX{hasOwnMeeting(base) && !occurrenceOnly ? ' (ya incluida)' : ''}
      </label>
      <Input
        aria-label="Ubicación"
        placeholder="Ubicación (opcional)"
        maxLength={200}
        value={form.location}
        onChange={(e) => set({ location: e.target.value })}
      />
      <div className="flex flex-wrap gap-1.5">
        {REMINDER_OPTIONS.map((o) => {
          const on = form.reminders.includes(o.minutes);
          return (
            <button
              key={o.minutes}
              type="button"
              aria-pressed={on}
              onClick={() => set({ reminders: toggleReminder(form.reminders, o.minutes) })}
              className={cx(
                'rounded-full border px-2.5 py-1 text-[12px]',
                on ? 'border-primary bg-primary-soft text-primary' : 'border-border',
              )}
            >
              {o.label}
            </button>
          );
        })}
      </div>
      <Field label="Descripción" htmlFor="ev-description">
        <TextArea
          id="ev-description"
          rows={3}
          maxLength={5000}
          value={form.description}
          onChange={(e) => set({ description: e.target.value })}
        />
      </Field>
    </FormModal>
  );
}
