// The platform's usage budgets: one row each of video and storage settings.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { StorageSettings, VideoSettings } from '../types';

export async function loadVideoSettings(client: Backend): Promise<VideoSettings> {
  return (await unwrap(client.from('video_settings').select('*').single())) as VideoSettings;
}

export async function loadStorageSettings(client: Backend): Promise<StorageSettings> {
  return (await unwrap(client.from('storage_settings').select('*').single())) as StorageSettings;
}

export async function saveVideoSettings(client: Backend, s: VideoSettings): Promise<void> {
  await unwrap(
    client
      .from('video_settings')
      .update({
        provider: s.provider,
        monthly_minutes_budget: s.monthly_minutes_budget,
        monthly_gb_budget: s.monthly_gb_budget,
        max_participants: s.max_participants,
        max_token_minutes: s.max_token_minutes,
      })
      .eq('id', true),
  );
}

export async function saveStorageSettings(client: Backend, s: StorageSettings): Promise<void> {
  await unwrap(
    client
      .from('storage_settings')
      .update({
        total_budget_bytes: s.total_budget_bytes,
        org_quota_bytes: s.org_quota_bytes,
        max_file_bytes: s.max_file_bytes,
        monthly_egress_budget_bytes: s.monthly_egress_budget_bytes,
      })
      .eq('id', true),
  );
}
