// The video and storage budgets of the platform, each card saved on its own.
import { useEffect, useState, type ReactNode } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { Button, Card, CardHeader, Field, Input, Select } from '@ui/foundation/src/kit';
import { saveStorageSettings, saveVideoSettings } from '../services/limits';
import type { StorageSettings, VideoSettings } from '../types';
import { PlatformHeader, PlatformLoading } from '../widgets';
import { BYTES_PER_MB, bytesToMb, wholeNumber } from './numbers';
import { useLimits } from './useLimits';

function NumberField({
  label,
  hint,
  value,
  onChange,
}: {
  label: string;
  hint?: string;
  value: number;
  onChange: (n: number) => void;
}) {
  return (
    <Field label={label} hint={hint}>
      <Input type="number" min={0} value={String(value)} onChange={(e) => onChange(wholeNumber(e.target.value))} />
    </Field>
  );
}

function SettingsCard({
  title,
  children,
  save,
  saveLabel,
}: {
  title: string;
  children: ReactNode;
  save: () => Promise<void>;
  saveLabel: string;
}) {
  const [busy, setBusy] = useState(false);
  return (
    <Card className="mb-6">
      <CardHeader title={title} />
      <div className="grid grid-cols-1 gap-4 px-6 md:grid-cols-2">{children}</div>
      <div className="flex justify-end px-6 pb-5 pt-4">
        <Button
          loading={busy}
          onClick={() => {
            setBusy(true);
            void save().finally(() => setBusy(false));
          }}
        >
          {saveLabel}
        </Button>
      </div>
    </Card>
  );
}

type MbField = 'total_budget_bytes' | 'org_quota_bytes' | 'max_file_bytes' | 'monthly_egress_budget_bytes';
const MB_FIELDS: readonly [MbField, string, string | undefined][] = [
  ['total_budget_bytes', 'Almacenamiento total (MB)', 'Tope gratuito: 1.024 MB'],
  ['org_quota_bytes', 'Espacio por empresa (MB)', undefined],
  ['max_file_bytes', 'Máximo por archivo (MB)', 'Tope del plan: 50 MB'],
  [
    'monthly_egress_budget_bytes',
    'Descargas al mes (MB)',
    'Tope gratuito: 5.120 MB, compartido con toda la plataforma',
  ],
];

export default function UsageLimitsPage() {
  const client = useBackend();
  const { toast } = useFeedback();
  const { video, storage, load } = useLimits();
  const [v, setV] = useState<VideoSettings | null>(null);
  const [s, setS] = useState<StorageSettings | null>(null);
  useEffect(() => setV(video), [video]);
  useEffect(() => setS(storage), [storage]);

  if (!v || !s) return <PlatformLoading />;

  async function save(write: () => Promise<void>, done: string) {
    try {
      await write();
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    toast(done, 'success');
    await load();
  }

  return (
    <div>
      <PlatformHeader
        title="Consumo y límites"
        text="Presupuestos para no salir de los planes gratuitos. El servidor rechaza valores por encima de lo que regala cada proveedor."
      />
      <SettingsCard
        title="Videollamadas"
        saveLabel="Guardar video"
        save={() => save(() => saveVideoSettings(client, v), 'Límites de video guardados')}
      >
        <Field label="Proveedor">
          <Select
            value={v.provider}
            onChange={(e) => setV({ ...v, provider: e.target.value as VideoSettings['provider'] })}
          >
            <option value="livekit_cloud">LiveKit Cloud (Build, gratis)</option>
            <option value="livekit_selfhosted">LiveKit autoalojado (VPS)</option>
          </Select>
        </Field>
        <NumberField
          label="Minutos de participante al mes"
          hint="Tope gratuito: 5.000"
          value={v.monthly_minutes_budget}
          onChange={(n) => setV({ ...v, monthly_minutes_budget: n })}
        />
        <NumberField
          label="Transferencia estimada al mes (GB)"
          hint="Tope gratuito: 50 GB"
          value={v.monthly_gb_budget}
          onChange={(n) => setV({ ...v, monthly_gb_budget: n })}
        />
        <NumberField
          label="Máximo de participantes por sala"
          value={v.max_participants}
          onChange={(n) => setV({ ...v, max_participants: n })}
        />
      </SettingsCard>
      <SettingsCard
        title="Archivos (Supabase Free)"
        saveLabel="Guardar archivos"
        save={() => save(() => saveStorageSettings(client, s), 'Límites de almacenamiento guardados')}
      >
        {MB_FIELDS.map(([key, label, hint]) => (
          <NumberField
            key={key}
            label={label}
            hint={hint}
            value={bytesToMb(Number(s[key]))}
            onChange={(n) => setS({ ...s, [key]: n * BYTES_PER_MB })}
          />
        ))}
      </SettingsCard>
    </div>
  );
}
