// The interface's lint refuses what breaks the subsystem order: an import of a later or equal
// subsystem, a deep path past another subsystem's index, a relative path out of a subsystem, and a
// backend client call outside a services/ folder. Each case is linted as a file at its place in ui/.
import { ESLint } from 'eslint';
import { describe, expect, test } from 'vitest';

const eslint = new ESLint();

async function messages(file: string, code: string): Promise<string[]> {
  const results = await eslint.lintText(code, { filePath: file });
  return results.flatMap((r) => r.messages).map((m) => `${m.ruleId}: ${m.message}`);
}

describe('the subsystem order in the lint', () => {
  test.each([
    [
      'ui/calendar/src/x.ts',
      "import { GuestPanel } from '@ui/meetings/src';\nexport const x = GuestPanel;",
      'comes before meetings',
    ],
    [
      'ui/files/src/x.ts',
      "import { eventRow } from '@ui/calendar/src';\nexport const x = eventRow;",
      'comes before calendar',
    ],
    [
      'ui/chat/src/x.ts',
      "import { uploadOrgFile } from '@ui/files/src/services/upload';\nexport const x = uploadOrgFile;",
      "through its index: '@ui/files/src'",
    ],
    [
      'ui/chat/src/a/x.ts',
      "import { people } from '../../../people/src';\nexport const x = people;",
      'relative path leaves the chat subsystem',
    ],
    [
      'ui/chat/src/x.tsx',
      "export const load = (client: any) => client.from('messages').select();",
      'only from a service',
    ],
  ])('%s is refused', async (file, code, expected) => {
    const found = await messages(file, code);
    expect(found.some((m) => m.startsWith('kavix/') && m.includes(expected))).toBe(true);
  });

  test.each([
    ['ui/meetings/src/x.ts', "import { expandEvent } from '@ui/calendar/src';\nexport const x = expandEvent;"],
    [
      'ui/meetings/src/x.test.ts',
      "import { eventRow } from '@ui/calendar/src/testing/events';\nexport const x = eventRow;",
    ],
    ['ui/chat/src/a/x.ts', "import { y } from '../../src/y';\nexport const x = y;"],
    ['ui/chat/src/services/x.ts', "export const load = (client: any) => client.from('messages').select();"],
  ])('%s is admitted', async (file, code) => {
    expect((await messages(file, code)).filter((m) => m.startsWith('kavix/'))).toEqual([]);
  });
});
