import { describe, expect, test } from 'vitest';
import { readDeepLink } from './parse';

describe('readDeepLink', () => {
  test.each([
    ['kavix://auth-callback?code=abc&type=recovery', { kind: 'auth', code: 'abc', recovery: true }],
    ['kavix://AUTH-CALLBACK?code=abc', { kind: 'auth', code: 'abc', recovery: false }],
    ['kavix:auth-callback?code=abc', { kind: 'auth', code: 'abc', recovery: false }],
    ['kavix:///auth-callback/?code=abc', { kind: 'auth', code: 'abc', recovery: false }],
    // Parameters in the fragment when there is no query.
    ['kavix://auth-callback#code=abc&type=recovery', { kind: 'auth', code: 'abc', recovery: true }],
    // "recovery" anywhere in the link marks a recovery.
    ['kavix://auth-callback?code=abc&next=recovery', { kind: 'auth', code: 'abc', recovery: true }],
    [
      'kavix://auth-callback?error=access_denied&error_description=El%20enlace%20expir%C3%B3.&code=abc',
      { kind: 'auth-error', message: 'El enlace expiró.' },
    ],
    ['kavix://invite?token=t0k3n', { kind: 'invite', token: 't0k3n' }],
    ['kavix:invite#token=t0k3n', { kind: 'invite', token: 't0k3n' }],
    // The meeting code keeps its case and format.
    ['kavix://reunion?codigo=AbC-123', { kind: 'meeting', code: 'AbC-123' }],
  ])('%s', (text, expected) => {
    expect(readDeepLink(text)).toEqual(expected);
  });

  test.each([
    ['not a link'],
    [''],
    ['https://auth-callback?code=abc'],
    ['kavix://auth-callback'],
    ['kavix://auth-callback?type=recovery'],
    ['kavix://invite'],
    ['kavix://invite?token=%20'],
    ['kavix://reunion?code=abc'],
    ['kavix://otra-cosa?token=abc'],
  ])('%j is malformed', (text) => {
    expect(readDeepLink(text)).toEqual({ kind: 'malformed' });
  });
});
