import { afterEach, describe, expect, it } from 'vitest';
import { Session, tempDir, waitFor } from './devtools';

// The engine speaks the interface's language, and the user's terminal hears nothing of it unless
// asked for (KAVIX_SHELL_LOG=1).
let session: Session | undefined;
afterEach(async () => {
  await session?.end();
  session = undefined;
});

const probe = `
  console.log({ shown: 'valor' }, [1, 2]);
  console.error(new Error('roto'));
  return {
    language: navigator.language,
    intl: Intl.DateTimeFormat().resolvedOptions().locale,
    day: new Date(2027, 0, 4, 22, 30).toLocaleDateString(undefined, { dateStyle: 'short' }),
    month: new Date(2027, 0, 4).toLocaleDateString(undefined, { month: 'long' }),
  };`;

describe('the engine in Spanish', () => {
  it('formats dates and times in Spanish and keeps its messages and the console out of the terminal', async () => {
    session = await Session.start({ dataHome: tempDir('kavix-shell-') });
    expect(await session.execute(probe)).toEqual({ language: 'es-CL', intl: 'es-CL', day: '04-01-27', month: 'enero' });
    // The page has logged: the terminal got none of it, nor the engine's start-up notes.
    await session.execute('return new Promise((ok) => setTimeout(() => ok(true), 0))');
    for (const noise of ['console', '[object Object]', 'qt.webenginecontext', 'QStandardPaths', 'GL Type'])
      expect(session.log()).not.toContain(noise);
  });

  it('with KAVIX_SHELL_LOG=1 forwards console lines with their values', async () => {
    session = await Session.start({ dataHome: tempDir('kavix-shell-'), env: { KAVIX_SHELL_LOG: '1' } });
    await session.execute(probe);
    const s = session;
    const lines = await waitFor('the forwarded console lines', () => {
      const log = s.log();
      return log.includes('Error: roto') ? log : undefined;
    });
    expect(lines).toContain('{"shown":"valor"} [1,2]');
    expect(lines).not.toContain('[object Object]');
  });
});
