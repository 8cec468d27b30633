// Lint for the interface and the cross-program tests: rules that catch faults (the language's and
// TypeScript's recommended sets; the rules of hooks where React code lives). Layout is Prettier's
// business, not this file's.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import path from 'node:path';

// The subsystems in their order (ui/README.md): a subsystem imports only those of the tiers before
// its own, and each only through its `src/index.ts`.
const SUBSYSTEM_TIERS = [
  ['people', 'onboarding'],
  ['organization'],
  ['files', 'calendar'],
  ['meetings'],
  ['chat', 'meeting-room'],
  ['home', 'admin', 'support'],
  ['platform'],
];
const tierOf = new Map(SUBSYSTEM_TIERS.flatMap((names, tier) => names.map((name) => [name, tier])));
const uiRoot = path.join(import.meta.dirname, 'ui');
const isTestFile = (file) => /\.test\.tsx?$/.test(file) || file.includes(`${path.sep}testing${path.sep}`);

// The folder under ui/ a file belongs to ('people', 'frame', ...), or null outside ui/.
function uiFolderOf(file) {
  const rel = path.relative(uiRoot, file);
  return rel.startsWith('..') || path.isAbsolute(rel) ? null : rel.split(path.sep)[0];
}

const subsystemImports = {
  meta: { type: 'problem', schema: [] },
  create(context) {
    const file = context.filename;
    const own = uiFolderOf(file);
    if (own === null || !tierOf.has(own)) return {};
    const check = (node) => {
      if (!node.source || typeof node.source.value !== 'string') return;
      const source = node.source.value;
      const report = (message) => context.report({ node: node.source, message });
      if (source.startsWith('.')) {
        const target = uiFolderOf(path.resolve(path.dirname(file), source));
        if (target !== own) {
          report(
            `A relative path leaves the ${own} subsystem; import another part of ui/ by its name (@ui/<folder>/src).`,
          );
        }
        return;
      }
      const match = /^@ui\/([^/]+)(\/.*)?$/.exec(source);
      if (!match) return;
      const [, target, rest = ''] = match;
      if (target === own || !tierOf.has(target)) return;
      if (tierOf.get(target) >= tierOf.get(own)) {
        report(
          `${own} comes before ${target} in the subsystem order (ui/README.md): move the shared piece down, ` +
            `or let the entry hand it over through the frame's section table (ui/frame/src/sections).`,
        );
      } else if (rest !== '/src' && rest !== '/src/index' && !(isTestFile(file) && rest.startsWith('/src/testing/'))) {
        report(`Import ${target} through its index: '@ui/${target}/src' (export what you need from src/index.ts).`);
      }
    };
    return {
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
      ImportExpression: check,
    };
  },
};

// The backend client is called only by the services (`services/` folders): components and hooks
// hand it to a service function.
const clientOnlyInServices = {
  meta: { type: 'problem', schema: [] },
  create(context) {
    const file = context.filename;
    if (file.split(path.sep).includes('services') || isTestFile(file)) return {};
    return {
      'CallExpression > MemberExpression.callee'(node) {
        let root = node;
        while (root.type === 'MemberExpression') root = root.object;
        if (root.type === 'Identifier' && root.name === 'client') {
          context.report({
            node,
            message: 'Call the backend client only from a service in a services/ folder; call that service here.',
          });
        }
      },
    };
  },
};

export default tseslint.config(
  // The C++ programs' page scripts and tools are not part of this lint.
  { ignores: ['dist/', 'build/', 'node_modules/', '.local/', 'backend/', 'shell/', 'media/', 'bench/'] },
  {
    files: ['ui/**/*.{ts,tsx}', 'tests/**/*.{ts,tsx}', '*.config.ts', 'eslint.config.js'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    rules: {
      // A leading underscore marks a parameter that is there for its position or type only.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // The test doubles' object literals reach their owner as `self`.
      '@typescript-eslint/no-this-alias': ['error', { allowedNames: ['self'] }],
    },
  },
  // The layers of the interface point down only (ui/README.md): foundation, frame, the subsystems,
  // the entry. Only the entry imports the backend client; everything else is handed it.
  {
    files: ['ui/foundation/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ group: ['@ui/*', '!@ui/foundation/'], message: 'The foundation imports nothing above it.' }] },
      ],
    },
  },
  {
    files: ['ui/frame/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['@ui/*', '!@ui/foundation/', '!@ui/frame/'],
              message: 'The frame imports only the foundation; subsystems reach it through its section table.',
            },
            { group: ['**/backend/client'], message: 'Take the client from useBackend() and hand it to a service.' },
          ],
        },
      ],
    },
  },
  {
    files: ['ui/*/**/*.{ts,tsx}'],
    ignores: ['ui/foundation/**', 'ui/frame/**', 'ui/app/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            { group: ['@ui/app/*'], message: 'Only the entry composes the subsystems.' },
            { group: ['**/backend/client'], message: 'Take the client from useBackend() and hand it to a service.' },
          ],
        },
      ],
    },
  },
  {
    files: ['ui/**/*.{ts,tsx}'],
    plugins: {
      kavix: { rules: { 'subsystem-imports': subsystemImports, 'client-only-in-services': clientOnlyInServices } },
    },
    rules: { 'kavix/subsystem-imports': 'error' },
  },
  {
    files: ['ui/**/*.{ts,tsx}'],
    rules: { 'kavix/client-only-in-services': 'error' },
  },
  {
    // React components and hooks. The browser and shell tests drive pages from Node: a helper named
    // `use…` there is no hook.
    files: ['ui/**/*.{ts,tsx}', 'tests/**/*.tsx'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    // The media tests reach the client running in each page through `window.kx` across Playwright's
    // evaluate boundary, where the values are the page's own and untyped on the Node side.
    files: ['tests/media/**/*.ts'],
    rules: { '@typescript-eslint/no-explicit-any': 'off' },
  },
);
