// The profile page: name, picture, phones, password and login sessions.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Camera } from 'lucide-react';
import { Avatar, Button, Card, Field, Input, Select } from '@ui/foundation/src/kit';
import { useFeedback } from '@ui/foundation/src/feedback';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useSignedUrl } from '@ui/foundation/src/backend/signedUrl';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { PasswordCard } from './PasswordCard';
import { avatarPath, isAcceptableAvatar } from './profileHelpers';
import { readContacts, replaceAvatar, saveProfile } from './services/profile';
import { SessionsCard } from './SessionsCard';
import { environmentTimeZone, TIME_ZONES } from './timeZones';

export function ProfilePage() {
  const { session, profile, org, membership, refresh, refreshProfile } = useOrg();
  const client = useBackend();
  const { toast } = useFeedback();
  const userId = session?.user?.id ?? profile?.id ?? '';
  const avatarUrl = useSignedUrl('avatars', profile?.avatar_path ?? null);
  const fileInput = useRef<HTMLInputElement>(null);

  const [name, setName] = useState('');
  const [statusText, setStatusText] = useState('');
  const [timezone, setTimezone] = useState(environmentTimeZone());
  const [phone, setPhone] = useState('');
  const [workPhone, setWorkPhone] = useState('');
  const [showPhone, setShowPhone] = useState(false);
  const [saving, setSaving] = useState(false);
  const [uploading, setUploading] = useState(false);

  // The form takes the stored values when another profile or membership is shown, not on every reload
  // of the same one, so edits in progress survive a presence change or a membership event.
  const profileKey = profile?.id;
  useEffect(() => {
    if (!profile) return;
    setName(profile.full_name ?? '');
    setStatusText(profile.status_text ?? '');
    setTimezone(profile.timezone || environmentTimeZone());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [profileKey]);
  useEffect(() => {
    setShowPhone(!!membership.show_phone);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [membership.id]);

  useEffect(() => {
    if (!userId) return;
    let live = true;
    void readContacts(client, userId, membership.id).then(
      (contacts) => {
        if (!live) return;
        setPhone(contacts.phone);
        setWorkPhone(contacts.workPhone);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [client, userId, membership.id]);

  async function save(event: FormEvent) {
    event.preventDefault();
    // The field's own rules count blanks; a name of blanks alone would erase the stored one.
    if (name.trim().length < 2) {
      toast('El nombre debe tener al menos 2 caracteres.', 'danger');
      return;
    }
    setSaving(true);
    try {
      await saveProfile(client, {
        userId,
        orgId: org.id,
        membershipId: membership.id,
        fullName: name,
        timezone,
        statusText,
        phone,
        workPhone,
        showPhone,
      });
    } catch (error) {
      toast(friendlyError(error), 'danger');
      return;
    } finally {
      setSaving(false);
    }
    toast('Perfil actualizado');
    await Promise.all([refreshProfile(), refresh()]);
  }

  async function changePicture(file: File | undefined) {
    if (fileInput.current) fileInput.current.value = '';
    if (!file) return;
    if (!isAcceptableAvatar(file)) {
      toast('Usa una imagen de hasta 5 MB.', 'danger');
      return;
    }
    const path = avatarPath(userId, file.name, crypto.randomUUID());
    const earlier = profile?.avatar_path ?? null;
    setUploading(true);
    try {
      await replaceAvatar(client, userId, path, file, earlier);
      toast('Fotografía actualizada');
      await refreshProfile();
    } catch (error) {
      toast(friendlyError(error), 'danger');
    } finally {
      setUploading(false);
    }
  }

  const zones = TIME_ZONES.includes(timezone) ? TIME_ZONES : [timezone, ...TIME_ZONES];
  return (
    <div className="mx-auto w-full max-w-[880px] space-y-6 p-8">
      <h1 className="text-[28px] font-bold text-text">Mi perfil</h1>

      <Card className="p-6">
        <form onSubmit={save} className="space-y-5">
          <div className="flex items-center gap-4">
            <Avatar name={profile?.full_name ?? ''} src={avatarUrl ?? undefined} size={80} />
            <div>
              <Button
                type="button"
                size="sm"
                variant="secondary"
                icon={<Camera size={16} />}
                loading={uploading}
                onClick={() => fileInput.current?.click()}
              >
                Cambiar fotografía
              </Button>
              <input
                ref={fileInput}
                type="file"
                accept="image/*"
                hidden
                data-testid="avatar-input"
                onChange={(e) => void changePicture(e.target.files?.[0])}
              />
              <p className="mt-2 text-sm text-muted">{profile?.email ?? session?.user?.email}</p>
            </div>
          </div>
          <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
            <Field label="Nombre completo">
              <Input required minLength={2} value={name} onChange={(e) => setName(e.target.value)} />
            </Field>
            <Field label="Estado" hint="Visible para tus compañeros">
              <Input
                maxLength={120}
                placeholder="En terreno hasta las 15:00"
                value={statusText}
                onChange={(e) => setStatusText(e.target.value)}
              />
            </Field>
            <Field label="Teléfono personal" hint="Sólo visible para ti">
              <Input type="tel" value={phone} onChange={(e) => setPhone(e.target.value)} />
            </Field>
            <Field label="Zona horaria">
              <Select value={timezone} onChange={(e) => setTimezone(e.target.value)}>
                {zones.map((zone) => (
                  <option key={zone} value={zone}>
                    {zone}
                  </option>
                ))}
              </Select>
            </Field>
            <Field label={`Teléfono laboral en ${org.trade_name}`}>
              <Input type="tel" value={workPhone} onChange={(e) => setWorkPhone(e.target.value)} />
            </Field>
            <label className="flex items-center gap-2 self-end pb-2 text-sm text-text">
              <input type="checkbox" checked={showPhone} onChange={(e) => setShowPhone(e.target.checked)} />
              Mostrar teléfono laboral en el directorio
            </label>
          </div>
          <div className="flex justify-end">
            <Button type="submit" loading={saving}>
              Guardar cambios
            </Button>
          </div>
        </form>
      </Card>

      <PasswordCard />
      <SessionsCard />
    </div>
  );
}
