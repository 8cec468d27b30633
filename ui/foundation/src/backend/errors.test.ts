import { describe, expect, test } from 'vitest';
import { friendlyError } from './errors';

describe('friendlyError', () => {
  test.each([
    ['Invalid login credentials', 'Correo o contraseña incorrectos.'],
    ['email NOT confirmed', 'Debes confirmar tu correo antes de iniciar sesión. Revisa tu bandeja de entrada.'],
    ['User already registered', 'Ya existe una cuenta con este correo.'],
    ['Password should be at least 10 characters.', 'La contraseña debe tener al menos 10 caracteres.'],
    ['Password should contain at least one character of each: abc, ABC, 123',
      'La contraseña debe incluir mayúsculas, minúsculas y números.'],
    ['Email rate limit exceeded', 'Demasiados intentos. Espera unos minutos e inténtalo de nuevo.'],
    ['Too many requests', 'Demasiados intentos. Espera unos minutos e inténtalo de nuevo.'],
    ['video_budget_free', 'Supera el plan gratuito de LiveKit (máx. 5.000 minutos y 50 GB al mes).'],
    ['raise: storage_budget_free',
      'Supera el plan gratuito de Supabase (máx. 1 GB de almacenamiento y 5 GB de descargas al mes).'],
    ['new row for relation "events" violates check constraint "events_range"', 'Algún valor está fuera del rango permitido.'],
    ['duplicate key value violates unique constraint "organizations_slug_key"', 'Ese identificador de empresa ya está en uso.'],
    ['duplicate key value violates unique constraint "memberships_pkey"', 'Ya existe un registro con esos datos.'],
    ['new row violates row-level security policy for table "messages"', 'No tienes permiso para realizar esta acción.'],
    ['permission denied for table profiles', 'No tienes permiso para realizar esta acción.'],
    ['error 42501', 'No tienes permiso para realizar esta acción.'],
    ['TypeError: Failed to fetch', 'Sin conexión con el servidor. Revisa tu conexión a internet.'],
    ['NetworkError when attempting to fetch resource.', 'Sin conexión con el servidor. Revisa tu conexión a internet.'],
    ['Load failed', 'Sin conexión con el servidor. Revisa tu conexión a internet.'],
    ['JWT expired', 'Tu sesión expiró. Vuelve a iniciar sesión.'],
    // The first matching rule wins: a throttled sign-in that also mentions credentials.
    ['Invalid login credentials: too many attempts', 'Correo o contraseña incorrectos.'],
    // Unknown texts, like a procedure's own refusal, pass through unchanged.
    ['Solo los administradores pueden invitar personas.', 'Solo los administradores pueden invitar personas.'],
  ])('%s', (message, sentence) => {
    expect(friendlyError({ message })).toBe(sentence);
  });

  test('looks at the message of errors and at plain texts', () => {
    expect(friendlyError(new TypeError('Failed to fetch'))).toBe('Sin conexión con el servidor. Revisa tu conexión a internet.');
    expect(friendlyError('JWT expired')).toBe('Tu sesión expiró. Vuelve a iniciar sesión.');
  });

  test.each([
    ['an error object without a message', { code: '23505' }],
    ['an empty message', new Error('')],
    ['a message of blanks', { message: '  ' }],
    ['a message that is not text', { message: 42 }],
    ['nothing', null],
    ['undefined', undefined],
    ['a number', 500],
  ])('%s gets the general sentence', (_what, error) => {
    expect(friendlyError(error)).toBe('Ocurrió un error inesperado. Inténtalo de nuevo.');
  });
});
