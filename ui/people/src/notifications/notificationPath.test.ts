import { describe, expect, test } from 'vitest';
import type { NotificationLink } from '../types';
import { notificationPath } from './notificationPath';

describe('where a notification leads', () => {
  test.each<[string, NotificationLink | null, string]>([
    ['a conversation', { conversation_id: 'c1' }, '/chat/c1'],
    ['a message in it', { conversation_id: 'c1', message_id: 'm9' }, '/chat/c1?m=m9'],
    ['a conversation before a meeting', { conversation_id: 'c1', meeting_id: 'x' }, '/chat/c1'],
    ['a meeting', { meeting_id: 'r2' }, '/reuniones/r2'],
    ['an event', { event_id: 'e3' }, '/calendario?evento=e3'],
    ['a shared file, to the shared space', { file_id: 'f4' }, '/archivos?espacio=compartidos'],
    ['a company support ticket', { support_ticket: 't5' }, '/admin/soporte/t5'],
    ['a staff support ticket', { admin: 'support', ticket_id: 't6' }, '/superadmin/soporte/t6'],
    ['staff support without a ticket', { admin: 'support' }, '/superadmin/resumen'],
    ['access requests', { admin: 'requests' }, '/superadmin/solicitudes'],
    ['another console target', { admin: 'companies' }, '/superadmin/resumen'],
    ['an empty link', {}, '/'],
    ['no link at all', null, '/'],
  ])('%s', (_what, link, path) => {
    expect(notificationPath({ link })).toBe(path);
  });
});
