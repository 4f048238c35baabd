// Builds the two WebAssembly modules with the repository's `wasm` and
// `wasm-simd` CMake presets (Debian's emscripten); each build puts its module
// into dist/, where the package loads it.
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const root = join(web, '..');
const run = (args) => execFileSync('cmake', args, { cwd: root, stdio: ['ignore', 'ignore', 'inherit'] });
for (const preset of ['wasm', 'wasm-simd']) {
  run(['--preset', preset]);
  run(['--build', '--preset', preset, '--target', 'mp3enc_wasm']);
}
