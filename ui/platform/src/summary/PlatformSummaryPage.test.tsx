import { describe, expect, test } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import { UsageBar } from '../widgets';
import { mountScreen } from '../testing';
import PlatformSummaryPage from './PlatformSummaryPage';

describe('UsageBar', () => {
  test.each([
    [85, 100, '85 %', 'warning', '85%'],
    [120, 100, '100 %', 'danger', '100%'],
    [30, 0, '0 %', 'primary', '0%'],
    [94.6, 100, '95 %', 'warning', '94.6%'],
  ])('%s of %s reads %s in %s, filled to %s', (used, total, text, tone, width) => {
    const { container } = render(<UsageBar label="Uso" used={used} total={total} format={(n) => `${n} u`} />);
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(container.querySelector('[data-tone]')!.getAttribute('data-tone')).toBe(tone);
    expect((container.querySelector('[role="presentation"]') as HTMLElement).style.width).toBe(width);
    expect(screen.getByText(`${used} u de ${total} u presupuestados`)).toBeInTheDocument();
  });
});

const overview = {
  orgs_active: 4,
  orgs_suspended: 1,
  users: 20,
  users_30d: 3,
  members_active: 18,
  tickets_open: 2,
  requests_new: 5,
  storage: { used: 536870912, budget: '1073741824', egress_month: 0, egress_budget: 5368709120 },
  alerts: [
    { kind: 'egress', threshold: 95, month: '2027-01-01', created_at: new Date().toISOString() },
    { kind: 'nuevo', threshold: 50, month: '2027-01-01', created_at: new Date().toISOString() },
  ],
};

describe('the platform overview', () => {
  test('without video only the two storage bars show; alerts read their threshold, kind and month', async () => {
    const fake = new FakeClient(() => ({ data: overview }));
    mountScreen(fake.client, <PlatformSummaryPage />);
    expect(await screen.findByText('Resumen de la plataforma')).toBeInTheDocument();
    expect(fake.queries.map((q) => q.table)).toEqual(['platform_overview']);
    expect(screen.getByText('1 suspendida(s)')).toBeInTheDocument();
    expect(screen.getByText('3 nuevos en 30 días · 18 membresías activas')).toBeInTheDocument();
    expect(screen.queryByText(/^Video/)).toBeNull();
    expect(screen.getByText('Almacenamiento de archivos')).toBeInTheDocument();
    // The storage bar and the alert of threshold 50.
    expect(screen.getAllByText('50 %')).toHaveLength(2);
    const [egress, other] = screen.getAllByTestId('usage-alert');
    expect(within(egress!).getByText('95 %').className).toContain('text-danger');
    expect(egress!.textContent).toContain('95 % · Descargas del mes (enero 2027)');
    expect(other!.textContent).toContain('50 % · nuevo (enero 2027)');
  });

  test('video amounts given as texts are read as numbers; a refusal shows only its sentence', async () => {
    const video = {
      provider: 'livekit_selfhosted',
      minutes: '12345.4',
      minutes_budget: 20000,
      est_gb: '3.25',
      gb_budget: '50',
    };
    const fake = new FakeClient(() => ({ data: { ...overview, alerts: [], video } }));
    mountScreen(fake.client, <PlatformSummaryPage />);
    expect(await screen.findByText('Video (LiveKit propio) · minutos')).toBeInTheDocument();
    expect(screen.getByText('12.345 min de 20.000 min presupuestados')).toBeInTheDocument();
    expect(screen.getByText('3.3 GB de 50.0 GB presupuestados')).toBeInTheDocument();
    expect(screen.getByText('Sin alertas: todo dentro del presupuesto.')).toBeInTheDocument();

    const refused = new FakeClient(() => ({ error: { message: 'permission denied: x', code: '42501' } }));
    mountScreen(refused.client, <PlatformSummaryPage />);
    expect(await screen.findByRole('alert')).toHaveTextContent('No tienes permiso para realizar esta acción.');
  });
});
