// The page's JavaScript linted (ESLint's recommended rules) and its types
// checked (TypeScript over the page's sources, which say // @ts-check), with
// the tools from the lock file; each failure shows the tool's report.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';

import { root } from './support.mjs';

const web = join(root, 'web');
const checks = [
    { name: 'ESLint over the page, its server, benchmark and pictures', cwd: web, tool: 'eslint', args: ['src', 'serve.mjs', 'bench', 'shot', 'eslint.config.js'] },
    { name: 'ESLint over the page\'s tests', cwd: join(root, 'tests/web'), tool: 'eslint', args: ['.'] },
    { name: 'TypeScript over the page\'s sources', cwd: web, tool: 'tsc', args: ['-p', 'tsconfig.json'] },
];

for (const c of checks)
    test(c.name, () => {
        const r = spawnSync(join(web, 'node_modules/.bin', c.tool), c.args, { cwd: c.cwd, encoding: 'utf8' });
        assert.equal(r.status, 0, `${c.tool} ${c.args.join(' ')} reported:\n${r.stdout}${r.stderr}`);
    });
