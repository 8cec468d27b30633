import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Session, tempDir, waitFor } from './devtools';

// The interface as the shell's engine renders it (Qt WebEngine 6.4 is Chromium 102, older than the
// style sheet's own baseline).
let session: Session;
beforeAll(async () => { session = await Session.start({ dataHome: tempDir('kavix-shell-') }); });
afterAll(async () => { await session?.end(); });

describe('the interface in the shell', () => {
  it('shows the signed-out page with its form, styled, under the document policy', async () => {
    const form = await waitFor('the sign-in form', () => session.execute<Record<string, unknown> | null>(`
      const email = document.querySelector('form input[type=email]');
      const password = document.querySelector('form input[type=password]');
      const submit = document.querySelector('form button[type=submit]');
      if (!email || !password || !submit) return null;
      const b = getComputedStyle(submit), e = getComputedStyle(email);
      const head = document.head.firstElementChild;
      return { button: submit.textContent.trim(), background: b.backgroundColor, color: b.color,
        font: b.fontFamily.split(',')[0], radius: e.borderTopLeftRadius !== '0px', height: e.height !== 'auto',
        policyFirst: !!head && head.matches('meta[http-equiv="Content-Security-Policy"]') };`));
    expect(form).toEqual({ button: 'Iniciar sesión', background: 'rgb(13, 128, 119)', color: 'rgb(255, 255, 255)',
      font: '"Inter Variable"', radius: true, height: true, policyFirst: true });
    // The typeface is the embedded one, loaded under the policy.
    expect(await session.settle('document.fonts.ready.then(() => document.fonts.check(\'16px "Inter Variable"\'))'))
      .toEqual({ ok: true, value: true });
  });

  it('mixes token colours with their opacity suffix, in the light and the dark appearance', async () => {
    // The engine gives no computed style of ::placeholder, so the placeholder's colour is the value of
    // the last rule for it that the engine kept (in a group whose condition holds), applied to a probe.
    const probe = () => session.execute<Record<string, string>>(`
      const cascaded = (selector, property) => {
        let value = '';
        const walk = (rules) => {
          for (const r of rules) {
            if (r instanceof CSSStyleRule) {
              if (r.selectorText === selector && r.style.getPropertyValue(property)) value = r.style.getPropertyValue(property);
            } else if (r instanceof CSSSupportsRule ? CSS.supports(r.conditionText)
              : r instanceof CSSMediaRule ? matchMedia(r.conditionText).matches : 'cssRules' in r) {
              walk(r.cssRules);
            }
          }
        };
        for (const sheet of document.styleSheets) walk(sheet.cssRules);
        return value;
      };
      const box = document.createElement('div');
      box.innerHTML = '<div></div><div class="bg-white/9"></div><div class="bg-black/40"></div><div class="bg-primary text-muted"></div><div></div>';
      document.body.appendChild(box);
      const [placeholder, white, black, token, plain] = box.children;
      placeholder.style.color = cascaded('.placeholder\\\\:text-muted\\\\/70::placeholder', 'color');
      // A field without a placeholder colour of its own (the chat composer's) takes the base style's.
      plain.style.color = cascaded('::placeholder', 'color');
      const out = { placeholder: getComputedStyle(placeholder).color, plain: getComputedStyle(plain).color,
        white: getComputedStyle(white).backgroundColor, black: getComputedStyle(black).backgroundColor,
        primary: getComputedStyle(token).backgroundColor, muted: getComputedStyle(token).color };
      box.remove();
      return out;`);
    const root = (theme: string | null) => session.execute(theme === null
      ? 'document.documentElement.removeAttribute("data-theme"); return true'
      : `document.documentElement.setAttribute("data-theme", ${JSON.stringify(theme)}); return true`);
    const before = await session.execute<string | null>('return document.documentElement.getAttribute("data-theme")');
    try {
      await root('light');
      expect(await probe()).toEqual({ placeholder: 'rgba(95, 107, 118, 0.7)', plain: 'rgba(19, 34, 47, 0.5)', white: 'rgba(255, 255, 255, 0.09)',
        black: 'rgba(0, 0, 0, 0.4)', primary: 'rgb(13, 128, 119)', muted: 'rgb(95, 107, 118)' });
      await root('dark');
      expect(await probe()).toEqual({ placeholder: 'rgba(147, 163, 166, 0.7)', plain: 'rgba(232, 239, 238, 0.5)', white: 'rgba(255, 255, 255, 0.09)',
        black: 'rgba(0, 0, 0, 0.4)', primary: 'rgb(20, 184, 166)', muted: 'rgb(147, 163, 166)' });
    } finally {
      await root(before);
    }
  });
});
