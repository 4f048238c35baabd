# WebAssembly build with Debian's emscripten: the core with its plain
# kernels, the stream interface, the JavaScript module of web/ and the test
# programs that carry golden checksums, run under Node.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# Debian's emscripten loads its optimizer's JavaScript dependencies (at link
# time) from Debian's node modules, which a node from elsewhere does not
# search.
set(ENV{NODE_PATH} /usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
# Node's built-in fetch cannot load a .wasm from a file path.
set(CMAKE_CROSSCOMPILING_EMULATOR node;--no-experimental-fetch)
