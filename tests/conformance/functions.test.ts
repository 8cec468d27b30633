// Edge functions are dispatched by name with JSON in and out; failures are JSON too.
import { describe, expect, it } from 'vitest';
import { FunctionsHttpError } from '@supabase/supabase-js';
import { randomBytes } from 'node:crypto';
import { backendKeys, newClient } from './support';

describe('functions', () => {
  it('passes the body and the caller to the handler', async () => {
    const service = newClient('service');
    const email = `fn-${randomBytes(5).toString('hex')}@example.com`;
    const password = `Clave-${randomBytes(6).toString('hex')}-9Az`;
    const created = await service.auth.admin.createUser({ email, password, email_confirm: true });
    const client = newClient('anon');
    await client.auth.signInWithPassword({ email, password });
    const { data, error } = await client.functions.invoke('echo', { body: { hola: 'mundo', n: [1, 2] } });
    expect(error).toBeNull();
    expect(data).toEqual({
      body: { hola: 'mundo', n: [1, 2] },
      caller: { role: 'authenticated', sub: created.data.user!.id },
    });
    const anon = await newClient('anon').functions.invoke('echo', { body: {} });
    expect(anon.data.caller).toEqual({ role: 'anon' });
  });

  it('answers an unknown name with a JSON 404', async () => {
    const { error } = await newClient('anon').functions.invoke('no-existe', { body: {} });
    expect(error).toBeInstanceOf(FunctionsHttpError);
    const res = (error as FunctionsHttpError).context as Response;
    expect(res.status).toBe(404);
    expect(await res.json()).toEqual({
      error: 'La función solicitada no existe.',
      message: 'La función solicitada no existe.',
    });
  });

  it('refuses a body that is not JSON, and a forged key', async () => {
    const k = backendKeys();
    const bad = await fetch(`${k.url}/functions/v1/echo`, {
      method: 'POST',
      headers: { apikey: k.anon_key, 'content-type': 'application/json' },
      body: '{no',
    });
    expect(bad.status).toBe(400);
    expect((await bad.json()).message).toBe('El cuerpo de la petición no es JSON válido.');
    const forged = await fetch(`${k.url}/functions/v1/echo`, {
      method: 'POST',
      headers: { apikey: `${k.anon_key.slice(0, -2)}xx` },
      body: '{}',
    });
    expect(forged.status).toBe(401);
    expect((await forged.json()).message).toMatch(/invalid JWT/);
  });
});
