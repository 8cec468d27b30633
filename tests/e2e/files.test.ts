// The files page in Chromium against the local backend: uploads into the own, company and team
// spaces with their progress, a cancelled upload that leaves nothing reserved, sharing, folders and
// moves, the trash, the final deletion down to the bytes on disk, a quota refusal, and a member of
// another company kept out.
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import {
  addMember,
  requireBackend,
  makeCompany,
  makeUser,
  service,
  signIn,
  type TestUser,
  usePages,
} from './frame-support';

const MAX = 52_428_800;
await requireBackend();

const toast = (page: Page, text: string | RegExp) =>
  (typeof text === 'string' ? page.getByText(text, { exact: true }) : page.getByText(text)).first().waitFor();
const row = (page: Page, name: string) => page.getByTestId('file-row').filter({ hasText: name });
const file = (name: string, bytes: number | string, mimeType = 'text/plain') => ({
  name,
  mimeType,
  buffer: typeof bytes === 'string' ? Buffer.from(bytes) : Buffer.alloc(bytes, 7),
});

async function filesOf(orgId: string) {
  const { data, error } = await service()
    .from('files')
    .select('id,name,status,visibility,folder_id,storage_path')
    .eq('org_id', orgId);
  if (error) throw new Error(error.message);
  return data as {
    id: string;
    name: string;
    status: string;
    visibility: string;
    folder_id: string | null;
    storage_path: string;
  }[];
}

// Slows the page's uploads, so that a large one is seen on its way.
async function slowUploads(page: Page, bytesPerSecond: number) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false,
    latency: 0,
    downloadThroughput: -1,
    uploadThroughput: bytesPerSecond,
  });
}

describe('files page', () => {
  const { newPage, url } = usePages();

  async function open(user: TestUser, path = '/archivos'): Promise<Page> {
    const page = await newPage();
    await signIn(page, url(), user, path);
    await page.getByTestId('files-page').waitFor();
    return page;
  }

  async function rowMenu(page: Page, name: string, entry: string) {
    await row(page, name).getByRole('button', { name: 'Acciones del archivo' }).click();
    await page.getByRole('menuitem', { name: entry }).click();
  }

  test('uploads into the own, company and team spaces, showing how far each upload is', async () => {
    const owner = await makeUser('Rosa Valdés');
    const orgId = await makeCompany(owner, 'Valdés Carga');
    const unit = (
      await owner.client
        .from('org_units')
        .insert({ org_id: orgId, name: 'Bodega Norte', kind: 'team' })
        .select('id')
        .single()
    ).data!.id as string;
    await owner.client.from('org_unit_members').insert({ unit_id: unit, user_id: owner.id, org_id: orgId });
    const page = await open(owner);
    const picker = page.getByTestId('file-picker');

    const spaces: [string, string, string][] = [
      ['Mis archivos', 'private', 'propio.txt'],
      ['Empresa', 'org', 'empresa.txt'],
      ['Bodega Norte', 'unit', 'equipo.txt'],
    ];
    for (const [entry, visibility, name] of spaces) {
      await page.getByRole('navigation', { name: 'Espacios' }).getByRole('button', { name: entry }).click();
      await picker.setInputFiles(file(name, `contenido de ${name}`));
      await toast(page, '1 archivo(s) subido(s)');
      await row(page, name).waitFor();
      const stored = (await filesOf(orgId)).find((f) => f.name === name);
      expect(stored, name).toMatchObject({ status: 'ready', visibility });
    }

    // A large file, slowed down: the banner says which file and how far it is, and it grows.
    await page.getByRole('navigation', { name: 'Espacios' }).getByRole('button', { name: 'Empresa' }).click();
    await slowUploads(page, 4 * 1024 * 1024);
    await picker.setInputFiles(file('grande.bin', 12 * 1024 * 1024, 'application/octet-stream'));
    const banner = page.getByTestId('upload-progress');
    await banner.getByText('Subiendo 1 de 1…').waitFor();
    const bar = banner.getByRole('progressbar', { name: 'Progreso de la subida' });
    await expect
      .poll(async () => Number(await bar.getAttribute('aria-valuenow')), { timeout: 20_000 })
      .toBeGreaterThan(0);
    const early = Number(await bar.getAttribute('aria-valuenow'));
    await expect
      .poll(async () => Number((await bar.getAttribute('aria-valuenow')) ?? 100), { timeout: 20_000 })
      .toBeGreaterThan(early);
    await toast(page, '1 archivo(s) subido(s)');
    await row(page, 'grande.bin').waitFor();
    expect((await filesOf(orgId)).find((f) => f.name === 'grande.bin')?.status).toBe('ready');
  });

  test('a cancelled 50 MB upload leaves nothing reserved', async () => {
    const owner = await makeUser('Tomás Peña');
    const orgId = await makeCompany(owner, 'Peña Datos');
    const page = await open(owner);
    await slowUploads(page, 2 * 1024 * 1024);
    // Playwright hands over buffers of up to 50 MB only; a file of exactly the limit goes by path.
    const big = join(mkdtempSync(join(tmpdir(), 'kavix-files-')), 'cincuenta.bin');
    writeFileSync(big, Buffer.alloc(MAX, 3));
    await page.getByTestId('file-picker').setInputFiles(big);
    const bar = page.getByTestId('upload-progress').getByRole('progressbar', { name: 'Progreso de la subida' });
    await expect
      .poll(async () => Number(await bar.getAttribute('aria-valuenow')), { timeout: 30_000 })
      .toBeGreaterThan(0);
    await page.getByRole('button', { name: 'Cancelar subida' }).click();
    await toast(page, 'Subida cancelada. No se guardó el archivo en curso.');
    await expect.poll(async () => (await filesOf(orgId)).length).toBe(0);
    const usage = await owner.client.rpc('storage_usage', { p_org: orgId });
    expect(usage.data).toMatchObject({ used: 0 });
    rmSync(dirname(big), { recursive: true, force: true });
  });

  test('shares a file with a colleague, who finds it under "Compartidos conmigo"; company files come and go live', async () => {
    const owner = await makeUser('Inés Carrasco');
    const colleague = await makeUser('Pablo Rojas');
    const orgId = await makeCompany(owner, 'Carrasco Diseño');
    await addMember(orgId, colleague);
    const page = await open(owner);
    await page.getByTestId('file-picker').setInputFiles(file('plano.txt', 'planta baja'));
    await row(page, 'plano.txt').waitFor();
    await rowMenu(page, 'plano.txt', 'Compartir con personas');
    const dialog = page.getByRole('dialog', { name: 'Compartir «plano.txt»' });
    await dialog.getByRole('button', { name: /Pablo Rojas/ }).click();
    await dialog.getByRole('button', { name: 'Compartir', exact: true }).click();
    await toast(page, 'Compartido con 1 persona(s)');
    await dialog.getByRole('list', { name: 'Compartido con' }).getByText('Pablo Rojas').waitFor();
    const [shared] = await filesOf(orgId);
    const told = await service().from('notifications').select('kind,link,org_id').eq('user_id', colleague.id);
    expect(told.data).toEqual([{ kind: 'file_shared', link: { file_id: shared!.id }, org_id: orgId }]);

    const other = await open(colleague, '/archivos?espacio=compartidos');
    await row(other, 'plano.txt').waitFor();
    await expect.poll(() => row(other, 'plano.txt').getByLabel('Personal').count()).toBe(1);
    // Not in the colleague's company space: it stays the owner's own file.
    await other.getByRole('navigation', { name: 'Espacios' }).getByRole('button', { name: 'Empresa' }).click();
    await other.getByText('Aún no hay archivos aquí').waitFor();
    // A company file the owner adds meanwhile shows up there through the channel.
    const r = await owner.client.rpc('reserve_file_upload', {
      p_org: orgId,
      p_name: 'nuevo.txt',
      p_size: 5,
      p_mime: 'text/plain',
      p_visibility: 'org',
      p_folder: null,
      p_unit: null,
      p_conversation: null,
    });
    const { file_id, path } = r.data as { file_id: string; path: string };
    await owner.client.storage.from('org-files').upload(path, Buffer.from('nuevo'), { contentType: 'text/plain' });
    await owner.client.rpc('confirm_file_upload', { p_file: file_id });
    await row(other, 'nuevo.txt').waitFor();
    // And it leaves once the owner sends it to the trash, which the colleague may not see.
    expect((await owner.client.rpc('trash_file', { p_file: file_id })).error).toBeNull();
    await row(other, 'nuevo.txt').waitFor({ state: 'detached' });
    await other.getByText('Aún no hay archivos aquí').waitFor();
  });

  test('moves between folders, trashes and restores, and deletes for good with the bytes gone from disk', async () => {
    const owner = await makeUser('Marta Silva');
    const orgId = await makeCompany(owner, 'Silva Obras');
    const page = await open(owner, '/archivos?espacio=empresa');
    for (const name of ['Contratos', 'Facturas']) {
      await page.getByRole('button', { name: 'Nueva carpeta' }).click();
      await page.getByRole('dialog', { name: 'Nueva carpeta' }).getByLabel('Nombre').fill(name);
      await page.getByRole('dialog', { name: 'Nueva carpeta' }).getByRole('button', { name: 'Crear' }).click();
      await page.getByTestId('folder-row').filter({ hasText: name }).waitFor();
    }
    await page
      .getByTestId('folder-row')
      .filter({ hasText: 'Contratos' })
      .getByRole('button', { name: 'Contratos' })
      .click();
    await page.getByTestId('file-picker').setInputFiles(file('obra.txt', 'contrato de obra'));
    await row(page, 'obra.txt').waitFor();
    expect(page.url()).toContain('carpeta=');

    await rowMenu(page, 'obra.txt', 'Mover');
    const move = page.getByRole('dialog', { name: 'Mover «obra.txt»' });
    await move.getByLabel('Destino').selectOption({ label: '   📁 Facturas (Empresa)' });
    await move.getByRole('button', { name: 'Mover' }).click();
    await toast(page, 'Archivo movido');
    await page.getByText('Aún no hay archivos aquí').waitFor();
    await page.getByRole('navigation', { name: 'Ruta' }).getByRole('button', { name: 'Empresa' }).click();
    await page
      .getByTestId('folder-row')
      .filter({ hasText: 'Facturas' })
      .getByRole('button', { name: 'Facturas' })
      .click();
    await row(page, 'obra.txt').waitFor();
    const facturas = (
      await service().from('file_folders').select('id').eq('org_id', orgId).eq('name', 'Facturas').single()
    ).data!.id;
    expect((await filesOf(orgId))[0]).toMatchObject({ folder_id: facturas, visibility: 'org' });

    await rowMenu(page, 'obra.txt', 'Enviar a la papelera');
    await toast(page, 'Enviado a la papelera');
    await page.getByText('Aún no hay archivos aquí').waitFor();
    await page.getByRole('navigation', { name: 'Espacios' }).getByRole('button', { name: 'Papelera' }).click();
    await row(page, 'obra.txt').getByRole('button', { name: 'Restaurar' }).click();
    await toast(page, 'Archivo restaurado');
    await page.getByText('La papelera está vacía').waitFor();
    expect((await filesOf(orgId))[0]?.status).toBe('ready');

    // Out again and for good: the stored version's file is gone from the storage folder.
    const { storage_path: path } = (await filesOf(orgId))[0]!;
    const version = (await owner.client.storage.from('org-files').info(path)).data!.version!;
    const dir = process.env.KAVIX_TEST_DATA_DIR;
    expect(dir, 'KAVIX_TEST_DATA_DIR names the backend data folder').toBeTruthy();
    const onDisk = () => existsSync(join(dir!, 'storage', 'org-files', version.slice(0, 2), version));
    expect(onDisk()).toBe(true);
    await owner.client.rpc('trash_file', { p_file: (await filesOf(orgId))[0]!.id });
    await page.getByRole('navigation', { name: 'Espacios' }).getByRole('button', { name: 'Empresa' }).click();
    await page.getByRole('navigation', { name: 'Espacios' }).getByRole('button', { name: 'Papelera' }).click();
    await row(page, 'obra.txt').getByRole('button', { name: 'Eliminar definitivamente' }).click();
    await page
      .getByRole('dialog', { name: 'Eliminar definitivamente' })
      .getByRole('button', { name: 'Eliminar' })
      .click();
    await toast(page, 'Archivo eliminado definitivamente');
    await expect.poll(async () => (await filesOf(orgId)).length).toBe(0);
    await expect.poll(onDisk).toBe(false);
    expect(
      readdirSync(join(dir!, 'storage', 'org-files'), { recursive: true }).some((p) => String(p).endsWith(version)),
    ).toBe(false);
  });

  test('a quota refusal shows its Spanish sentence, and another company sees nothing of the files', async () => {
    const owner = await makeUser('Julio Araya');
    const outsider = await makeUser('Elisa Mora');
    const orgId = await makeCompany(owner, 'Araya Minería');
    await makeCompany(outsider, 'Mora Textil');
    const page = await open(owner, '/archivos?espacio=empresa');
    await page.getByTestId('file-picker').setInputFiles(file('informe.txt', 'ventas del mes'));
    await row(page, 'informe.txt').waitFor();

    // Reservations of other uploads hold the rest of the company's space.
    const { quota } = (await owner.client.rpc('storage_usage', { p_org: orgId })).data as { quota: number };
    const held: string[] = [];
    for (let left = quota - 14; left >= MAX; left -= MAX) {
      const r = await owner.client.rpc('reserve_file_upload', {
        p_org: orgId,
        p_name: 'reserva.bin',
        p_size: MAX,
        p_mime: 'application/octet-stream',
        p_visibility: 'org',
        p_folder: null,
        p_unit: null,
        p_conversation: null,
      });
      expect(r.error).toBeNull();
      held.push((r.data as { file_id: string }).file_id);
    }
    const fill = (quota - 14) % MAX;
    if (fill > 0) {
      const r = await owner.client.rpc('reserve_file_upload', {
        p_org: orgId,
        p_name: 'reserva.bin',
        p_size: fill,
        p_mime: 'application/octet-stream',
        p_visibility: 'org',
        p_folder: null,
        p_unit: null,
        p_conversation: null,
      });
      held.push((r.data as { file_id: string }).file_id);
    }
    await page.getByTestId('file-picker').setInputFiles([file('uno.txt', 'primero'), file('dos.txt', 'segundo')]);
    await toast(
      page,
      /^No hay espacio para «uno\.txt»: la empresa usa 500 MB de 500 MB\. Elimina archivos de la papelera o pide más espacio\.$/,
    );
    // The batch stopped there: the second file was not tried.
    expect((await filesOf(orgId)).filter((f) => f.name === 'uno.txt' || f.name === 'dos.txt')).toEqual([]);
    for (const id of held) await owner.client.rpc('purge_file', { p_file: id });

    const [stored] = await filesOf(orgId);
    const listed = await outsider.client.from('files').select('id').eq('org_id', orgId);
    expect(listed).toMatchObject({ data: [], error: null });
    const link = await outsider.client.storage.from('org-files').createSignedUrl(stored!.storage_path, 300);
    expect(link.data).toBeNull();
    expect((link.error as { status?: number }).status).toBe(404);
    const folders = await outsider.client.from('file_folders').select('id').eq('org_id', orgId);
    expect(folders.data).toEqual([]);
  });
  test('opens the right space from the address, drops files, previews by type, renames, and refuses uploads where none go', async () => {
    const owner = await makeUser('Olga Fierro');
    await makeCompany(owner, 'Fierro Arte');
    const page = await open(owner, '/archivos?espacio=otra-cosa');
    await page.getByRole('navigation', { name: 'Ruta' }).getByRole('button', { name: 'Mis archivos' }).waitFor();
    await page.getByText('Arrastra archivos o usa «Subir archivos» (máx. 50 MB cada uno).').waitFor();

    // A drop on the page runs a batch into the open space.
    const dropped = await page.evaluateHandle(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['hola'], 'soltado.txt', { type: 'text/plain' }));
      dt.items.add(new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'imagen.png', { type: 'image/png' }));
      dt.items.add(new File(['%PDF-1.4'], 'acta.pdf', { type: 'application/pdf' }));
      return dt;
    });
    await page.getByTestId('files-page').dispatchEvent('dragenter', { dataTransfer: dropped });
    await page.getByText('Suelta para subir a «Mis archivos»').waitFor();
    await page.getByTestId('files-page').dispatchEvent('drop', { dataTransfer: dropped });
    await toast(page, '3 archivo(s) subido(s)');
    await row(page, 'soltado.txt').waitFor();

    const previews: [string, (p: Page) => Promise<unknown>][] = [
      ['soltado.txt', (p) => p.getByTestId('file-preview').getByText('hola', { exact: true }).waitFor()],
      ['imagen.png', (p) => p.getByTestId('file-preview').locator('img[src*="/object/sign/org-files/"]').waitFor()],
      [
        'acta.pdf',
        (p) => p.getByTestId('file-preview').getByText('No hay vista previa para este tipo de archivo.').waitFor(),
      ],
    ];
    for (const [name, shown] of previews) {
      await row(page, name).getByRole('button', { name }).click();
      await shown(page);
      await page.getByRole('dialog', { name }).getByRole('button', { name: 'Cerrar' }).click();
    }
    const logged = await service().from('file_downloads').select('file_id').eq('user_id', owner.id);
    expect(logged.data).toHaveLength(3);

    await rowMenu(page, 'soltado.txt', 'Renombrar');
    const rename = page.getByRole('dialog', { name: 'Renombrar' });
    await rename.getByLabel('Nombre').fill('  saludo.txt ');
    await rename.getByRole('button', { name: 'Guardar' }).click();
    await row(page, 'saludo.txt').waitFor();

    await page
      .getByRole('navigation', { name: 'Espacios' })
      .getByRole('button', { name: 'Compartidos conmigo' })
      .click();
    await page.getByText('Nadie ha compartido archivos contigo').waitFor();
    expect(await page.getByRole('button', { name: 'Subir archivos' }).isDisabled()).toBe(true);

    // Opened with `subir` in the trash: the picker opens, and what is chosen there is refused.
    const other = await newPage();
    const chooser = other.waitForEvent('filechooser');
    await signIn(other, url(), owner, '/archivos?espacio=papelera&subir=1');
    await (await chooser).setFiles(file('aqui-no.txt', 'no'));
    await toast(other, 'Elige Mis archivos, Empresa o un equipo para subir.');
    expect(other.url()).toContain('espacio=papelera');
    expect(other.url()).not.toContain('subir');
  });

  test('a file picked right after a click on a space goes into that space, even before the page drew it', async () => {
    const owner = await makeUser('Inés Prado');
    const orgId = await makeCompany(owner, 'Prado Envíos');
    const page = await open(owner);
    await page.getByRole('navigation', { name: 'Ruta' }).getByRole('button', { name: 'Mis archivos' }).waitFor();
    // The click and the pick in one go, before the page can draw the new space.
    await page.evaluate(() => {
      const nav = document.querySelector('nav[aria-label="Espacios"]')!;
      const entry = [...nav.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Empresa')!;
      entry.click();
      const input = document.querySelector<HTMLInputElement>('[data-testid="file-picker"]')!;
      const dt = new DataTransfer();
      dt.items.add(new File(['para todos'], 'empresa.txt', { type: 'text/plain' }));
      input.files = dt.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await toast(page, '1 archivo(s) subido(s)');
    await row(page, 'empresa.txt').waitFor();
    expect((await filesOf(orgId)).find((f) => f.name === 'empresa.txt')).toMatchObject({ visibility: 'org' });
  });

  test('a long name is cut with an ellipsis in its row and shown whole in its title; the table stays in its pane', async () => {
    const owner = await makeUser('Tomás Largo');
    await makeCompany(owner, 'Largo Nombres');
    const page = await open(owner);
    const name = `${'informe trimestral de ventas y devoluciones '.repeat(5).trim()}.txt`;
    await page.getByTestId('file-picker').setInputFiles(file(name, 'cifras'));
    const cell = row(page, name).getByRole('button', { name });
    await cell.waitFor();
    const shown = await cell.evaluate((el) => {
      const table = el.closest('table')!;
      const pane = table.parentElement!;
      return {
        title: el.getAttribute('title'),
        overflow: getComputedStyle(el).textOverflow,
        cut: el.scrollWidth > el.clientWidth,
        tableWidth: table.getBoundingClientRect().width,
        paneWidth: pane.clientWidth,
        paneScrolls: pane.scrollWidth > pane.clientWidth,
      };
    });
    expect(shown).toMatchObject({ title: name, overflow: 'ellipsis', cut: true, paneScrolls: false });
    expect(shown.tableWidth).toBeLessThanOrEqual(shown.paneWidth);
    // The actions of the row are still on screen.
    expect(await row(page, name).getByRole('button', { name: 'Acciones del archivo' }).isVisible()).toBe(true);
  });
});
