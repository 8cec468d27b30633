// Which actions a file's row menu offers to whom.
import { render, screen, within } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import type { StoredFile, Visibility } from '../types';
import { FileTable, type RowActions } from './FileTable';

const file = (visibility: Visibility, uploadedBy: string): StoredFile => ({
  id: 'f1',
  org_id: 'o1',
  name: 'informe.pdf',
  storage_path: 'o1/f1',
  mime_type: 'application/pdf',
  size_bytes: 1200,
  status: 'ready',
  visibility,
  uploaded_by: uploadedBy,
  unit_id: null,
  folder_id: null,
  deleted_at: null,
  created_at: '2026-03-02T10:00:00.000Z',
});

const nothing = () => {};
const actions = new Proxy({}, { get: () => nothing }) as RowActions;

function menuOf(f: StoredFile, userId: string, managesFiles: boolean): string[] {
  render(
    <FileTable
      space="shared"
      folders={[]}
      files={[f]}
      userId={userId}
      managesFiles={managesFiles}
      ownerName={() => 'Bruno Salas'}
      openMenu={`f:${f.id}`}
      setOpenMenu={nothing}
      actions={actions}
    />,
  );
  const menu = screen.getByRole('menu', { name: 'Acciones del archivo' });
  return within(menu)
    .getAllByRole('menuitem')
    .map((item) => item.textContent ?? '');
}

const READ = ['Vista previa', 'Descargar'];
const SHARE = 'Compartir con personas';
const MANAGE = ['Renombrar', 'Mover', 'Enviar a la papelera'];

describe('the file row menu', () => {
  test.each<[string, Visibility, string, boolean, string[]]>([
    ['the uploader of a private file', 'private', 'me', false, [...READ, SHARE, ...MANAGE]],
    ['a files manager, on a private file shared with them', 'private', 'other', true, [...READ, SHARE, ...MANAGE]],
    ['a co-member, on a company file', 'org', 'other', false, [...READ, SHARE]],
    ['a co-member, on a team file', 'unit', 'other', false, [...READ, SHARE]],
    ['a co-member, on a private file shared with them', 'private', 'other', false, READ],
    ['a co-member, on a conversation file', 'conversation', 'other', false, READ],
  ])('%s sees %j', (_who, visibility, uploader, manages, items) => {
    expect(menuOf(file(visibility, uploader), 'me', manages)).toEqual(items);
  });
});
