// Builds the WebAssembly module with the repository's `wasm` CMake preset
// (Debian's emscripten) and copies it into dist/, where the package loads it.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const root = join(web, '..');
// Debian's emscripten needs Debian's node modules on the search path.
const env = { ...process.env, NODE_PATH: [process.env.NODE_PATH, '/usr/share/nodejs'].filter(Boolean).join(':') };
const run = (args) => execFileSync('cmake', args, { cwd: root, env, stdio: ['ignore', 'ignore', 'inherit'] });
run(['--preset', 'wasm']);
run(['--build', '--preset', 'wasm', '--target', 'mp3enc_wasm']);
mkdirSync(join(web, 'dist'), { recursive: true });
for (const f of ['mp3enc_wasm.mjs', 'mp3enc_wasm.wasm']) copyFileSync(join(root, 'build/wasm/web', f), join(web, 'dist', f));
