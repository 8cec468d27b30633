import { describe, expect, test } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { FakeClient, type FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import { mountScreen } from '../testing';
import { wholeNumber } from './numbers';
import UsageLimitsPage from './UsageLimitsPage';

const video = {
  id: true,
  provider: 'livekit_cloud',
  monthly_minutes_budget: 4000,
  monthly_gb_budget: 40,
  max_participants: 50,
  max_token_minutes: 237,
};
const storage = {
  id: true,
  total_budget_bytes: 1_500_000,
  org_quota_bytes: 104_857_600,
  max_file_bytes: 52_428_800,
  monthly_egress_budget_bytes: 5_368_709_120,
};

function world(refuse: string | null = null) {
  return new FakeClient((q: FakeQuery) => {
    if (q.op === 'update') return refuse ? { error: { message: refuse } } : { data: null };
    return { data: q.table === 'video_settings' ? video : storage };
  });
}

describe('usage limits', () => {
  test.each([
    ['12.6', 13],
    ['-4', 0],
    ['', 0],
    ['abc', 0],
    ['7.5', 8],
  ])('a number field typed %j holds %d', (typed, held) => {
    expect(wholeNumber(typed)).toBe(held);
  });

  test('MB fields show rounded MB and store typed MB as bytes; untouched fields keep their bytes', async () => {
    const fake = world();
    const { feedback } = mountScreen(fake.client, <UsageLimitsPage />);
    const quota = await screen.findByLabelText('Espacio por empresa (MB)');
    expect((quota as HTMLInputElement).value).toBe('100');
    expect((screen.getByLabelText(/^Almacenamiento total \(MB\)/) as HTMLInputElement).value).toBe('1');
    fireEvent.change(quota, { target: { value: '250' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar archivos' }));
    await waitFor(() => expect(feedback.toast).toHaveBeenCalledWith('Límites de almacenamiento guardados', 'success'));
    expect(fake.writes()).toEqual([
      expect.objectContaining({
        table: 'storage_settings',
        filters: { id: true },
        values: {
          total_budget_bytes: 1_500_000,
          org_quota_bytes: 262_144_000,
          max_file_bytes: 52_428_800,
          monthly_egress_budget_bytes: 5_368_709_120,
        },
      }),
    ]);
  });

  test('saving video sends the token limit as it was read; a refusal shows the budget sentence and keeps the edit', async () => {
    const fake = world('video_budget_free: above the free plan');
    const { feedback } = mountScreen(fake.client, <UsageLimitsPage />);
    const minutes = await screen.findByLabelText(/^Minutos de participante al mes/);
    fireEvent.change(minutes, { target: { value: '6000.4' } });
    expect((minutes as HTMLInputElement).value).toBe('6000');
    fireEvent.click(screen.getByRole('button', { name: 'Guardar video' }));
    await waitFor(() =>
      expect(feedback.toast).toHaveBeenCalledWith(
        'Supera el plan gratuito de LiveKit (máx. 5.000 minutos y 50 GB al mes).',
        'danger',
      ),
    );
    expect(fake.writes()[0]!.values).toEqual({
      provider: 'livekit_cloud',
      monthly_minutes_budget: 6000,
      monthly_gb_budget: 40,
      max_participants: 50,
      max_token_minutes: 237,
    });
    expect((screen.getByLabelText(/^Minutos de participante al mes/) as HTMLInputElement).value).toBe('6000');
  });
});
