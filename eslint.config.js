// Lint for the interface and the cross-program tests: rules that catch faults (the language's and
// TypeScript's recommended sets; the rules of hooks where React code lives). Layout is Prettier's
// business, not this file's.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';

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
