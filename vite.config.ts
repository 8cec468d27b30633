import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

const ui = fileURLToPath(new URL('./ui', import.meta.url));

// The oldest engine that shows the interface: the desktop shell's Qt WebEngine 6.4 is Chromium 102.
const engines = ['chrome102'];

// Chromium 102 has no color-mix() (it came in 111), and Tailwind's opacity suffixes on the design
// tokens (`bg-primary/10`, `text-muted/70`) are color-mix() of a token with transparent, whose only
// fallback is the token at full strength. Mixing a colour with transparent, in any space, keeps the
// colour and scales its alpha, so for every token defined only as an opaque hex colour the style
// sheet gets the token's channels beside each definition, and each such mix becomes rgb() of them
// with that alpha: the same colour, in every engine. A rule Tailwind kept behind
// `@supports (color: color-mix(...))` that no longer needs color-mix() is taken out of it, and one that
// mixes the current colour gets the text token's mix before it.
export function tokenAlphaFallbacks(css: string): string {
  const definitions = new Map<string, string[]>();
  for (const m of css.matchAll(/(?<=[{;])\s*(--[\w-]+)\s*:\s*([^;}]*)/g))
    definitions.set(m[1]!, [...(definitions.get(m[1]!) ?? []), m[2]!.trim()]);
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i;
  // Tailwind's own --tw-* variables are not colours the utilities mix.
  const opaque = new Set(
    [...definitions]
      .filter(([n, values]) => !n.startsWith('--tw-') && values.every((v) => hex.test(v)))
      .map(([n]) => n),
  );
  const channels = (value: string) => {
    const h = value.slice(1);
    const full = h.length === 3 ? [...h].map((c) => c + c).join('') : h;
    return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)).join(' ');
  };
  const rgbName = (token: string) => `--kavix-rgb-${token.slice(2)}`;
  return css
    .replace(
      /(?<=[{;])(\s*)(--[\w-]+)(\s*:\s*)(#[0-9a-fA-F]{3,6})(?=\s*[;}])/g,
      (all, _s, name: string, _c, value: string) =>
        opaque.has(name) ? `${all};${rgbName(name)}:${channels(value)}` : all,
    )
    .replace(
      /color-mix\(in [a-z-]+,\s*var\((--[\w-]+)\)\s+(\d+(?:\.\d+)?%),\s*transparent\)/g,
      (all, name: string, alpha: string) => (opaque.has(name) ? `rgb(var(${rgbName(name)}) / ${alpha})` : all),
    )
    .replace(
      /@supports\s*\(color:\s*color-mix\(in lab,\s*red,\s*red\)\)\s*\{((?:[^{}]*\{[^{}]*\})+)\}/g,
      (all, body: string) => {
        if (!body.includes('color-mix(')) return body;
        // Tailwind's base styles give placeholders a mix of the current colour, kept behind this
        // condition. Before it goes the same mix of the text token, which an engine without
        // color-mix() keeps: the current colour is the text token wherever no utility sets another
        // (inputs that do also name their placeholder colour, and those are rewritten above).
        if (!opaque.has('--text')) return all;
        const fallback = body.replace(
          /color-mix\(in [a-z-]+,\s*currentcolor\s+(\d+(?:\.\d+)?%),\s*transparent\)/gi,
          (_mix, alpha: string) => `rgb(var(${rgbName('--text')}) / ${alpha})`,
        );
        return fallback.includes('color-mix(') ? all : fallback + all;
      },
    );
}

const tokenAlpha = (): Plugin => ({
  name: 'kavix-token-alpha-fallbacks',
  apply: 'build',
  enforce: 'post',
  generateBundle(_options, bundle) {
    for (const file of Object.values(bundle))
      if (file.type === 'asset' && file.fileName.endsWith('.css'))
        file.source = tokenAlphaFallbacks(String(file.source));
  },
});

export default defineConfig({
  root: fileURLToPath(new URL('./ui/foundation', import.meta.url)),
  base: '/',
  publicDir: 'public',
  plugins: [react(), tailwindcss(), tokenAlpha()],
  resolve: { alias: { '@ui': ui } },
  build: {
    outDir: fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    target: ['es2022', ...engines],
    // Style sheets are lowered for the same engines (nesting, which Chromium has from 112, included).
    cssTarget: engines,
    // The main bundle's budget is 610,000 bytes (scripts/asset-sizes checks it); the meeting room's
    // chunk is larger, so warn only above 900 kB.
    chunkSizeWarningLimit: 900,
  },
});
