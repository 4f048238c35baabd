# Third-party libraries of mp3enc for the Windows builds.  Debian ships no
# mingw builds of libsndfile, libsoxr or TagLib, so their Debian source
# packages, at the versions and with the checksums of sources.lock, are
# fetched into a cache folder (fetch.sh, outside the build folders so both
# Windows presets share it) and cross-built here as static libraries with the
# preset's own toolchain.  The fetch is each library's download step, run by
# the build, not by configure.  Only the libraries themselves are built: no
# programs, tests, examples, bindings or external codecs (so there is no FLAC
# or Ogg Vorbis input on Windows).
#
# Defines the imported targets mp3enc::sndfile, mp3enc::soxr, mp3enc::taglib,
# mp3enc::ebur128 (the ReplayGain analysis).
include(ExternalProject)

set(MP3ENC_DEPS_CACHE "${PROJECT_SOURCE_DIR}/build/deps-src" CACHE PATH
    "Folder holding the unpacked Debian source packages of the Windows dependencies")
set(_fetch bash ${CMAKE_CURRENT_LIST_DIR}/fetch.sh ${MP3ENC_DEPS_CACHE})

set(_prefix ${CMAKE_BINARY_DIR}/deps)
file(MAKE_DIRECTORY ${_prefix}/include ${_prefix}/include/taglib)
set(_common
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
  -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
  -DCMAKE_INSTALL_PREFIX=${_prefix}
  -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_TESTING=OFF)
set(_quiet LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

ExternalProject_Add(dep_sndfile
  SOURCE_DIR ${MP3ENC_DEPS_CACHE}/libsndfile
  DOWNLOAD_COMMAND ${_fetch} libsndfile
  UPDATE_COMMAND ""
  CMAKE_ARGS ${_common} -DCMAKE_C_FLAGS=-w
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF
    -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=OFF
  BUILD_BYPRODUCTS ${_prefix}/lib/libsndfile.a
  ${_quiet})

ExternalProject_Add(dep_soxr
  SOURCE_DIR ${MP3ENC_DEPS_CACHE}/libsoxr
  DOWNLOAD_COMMAND ${_fetch} libsoxr
  UPDATE_COMMAND ""
  CMAKE_ARGS ${_common} -DCMAKE_C_FLAGS=-w
    -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
  BUILD_BYPRODUCTS ${_prefix}/lib/libsoxr.a
  ${_quiet})

# TagLib's UTF-8 helpers come from Debian's header-only libutfcpp-dev.
ExternalProject_Add(dep_taglib
  SOURCE_DIR ${MP3ENC_DEPS_CACHE}/taglib
  DOWNLOAD_COMMAND ${_fetch} taglib
  UPDATE_COMMAND ""
  CMAKE_ARGS ${_common} "-DCMAKE_CXX_FLAGS=-w -I/usr/include/utf8cpp"
    -DBUILD_EXAMPLES=OFF -DBUILD_BINDINGS=OFF -DWITH_ZLIB=OFF -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON
  BUILD_BYPRODUCTS ${_prefix}/lib/libtag.a
  ${_quiet})

# Its own copy of queue.h is taken where the toolchain has none (mingw).
ExternalProject_Add(dep_ebur128
  SOURCE_DIR ${MP3ENC_DEPS_CACHE}/libebur128
  DOWNLOAD_COMMAND ${_fetch} libebur128
  UPDATE_COMMAND ""
  CMAKE_ARGS ${_common} -DCMAKE_C_FLAGS=-w -DENABLE_TESTS=OFF
  BUILD_BYPRODUCTS ${_prefix}/lib/libebur128.a
  ${_quiet})

foreach(_lib sndfile soxr taglib ebur128)
  # A new pin fetches again.
  ExternalProject_Add_StepDependencies(dep_${_lib} download ${CMAKE_CURRENT_LIST_DIR}/sources.lock
                                       ${CMAKE_CURRENT_LIST_DIR}/fetch.sh)
  add_library(mp3enc::${_lib} STATIC IMPORTED GLOBAL)
  add_dependencies(mp3enc::${_lib} dep_${_lib})
  set_target_properties(mp3enc::${_lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include)
endforeach()
set_target_properties(mp3enc::sndfile PROPERTIES IMPORTED_LOCATION ${_prefix}/lib/libsndfile.a)
set_target_properties(mp3enc::soxr PROPERTIES IMPORTED_LOCATION ${_prefix}/lib/libsoxr.a)
set_target_properties(mp3enc::ebur128 PROPERTIES IMPORTED_LOCATION ${_prefix}/lib/libebur128.a)
set_target_properties(mp3enc::taglib PROPERTIES IMPORTED_LOCATION ${_prefix}/lib/libtag.a
  INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include;${_prefix}/include/taglib"
  INTERFACE_COMPILE_DEFINITIONS TAGLIB_STATIC)
