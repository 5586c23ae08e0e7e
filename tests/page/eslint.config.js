// Lint rules of the operator page, its tests and its benches: ESLint's
// recommended set, with the globals each folder really has. The label code and
// the workflow have no DOM and run under Node's test runner as well as in the
// page, so they see only what both share; the panels and main.js run in the
// page; the tests and benches run under Node and hand functions to the page.
import js from '@eslint/js';
import globals from 'globals';

const moduleCode = (files, fileGlobals) => ({
  files,
  ...js.configs.recommended,
  languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: fileGlobals },
});

export default [
  { linterOptions: { reportUnusedDisableDirectives: 'error' } },
  moduleCode(['assets/label/**/*.js', 'assets/workflow/**/*.js'], globals['shared-node-browser']),
  moduleCode(['assets/*.js', 'assets/panels/**/*.js'], globals.browser),
  moduleCode(['tests/page/**/*.js', 'bench/page/**/*.mjs'], { ...globals.node, ...globals.browser }),
];
