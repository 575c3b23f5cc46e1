// The page's JavaScript linted with the language's recommended rules: the
// page and its workers in the browser, the server, tests and tools in Node.
import js from '@eslint/js';
import globals from 'globals';

export default [
    { ignores: ['node_modules/**'] },
    js.configs.recommended,
    {
        files: ['src/**/*.js'],
        languageOptions: { globals: { ...globals.browser, ...globals.worker } },
    },
    {
        files: ['src/sw.js'],
        languageOptions: { globals: globals.serviceworker },
    },
    // Node scripts that drive the browser: what they hand to page.evaluate runs there.
    {
        files: ['**/*.mjs'],
        languageOptions: { globals: { ...globals.node, ...globals.browser } },
    },
    {
        files: ['src/benchdoc.js', 'src/i18n.js', 'src/archive.js'],
        languageOptions: { globals: { ...globals.node } },
    },
    {
        rules: {
            'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrors: 'none' }],
        },
    },
];
