# Third-party libraries of mp3enc for the Windows builds.  Debian ships no
# mingw builds of libsndfile, its codecs, libsoxr or TagLib, so
# their Debian source packages, at the versions and with the checksums of
# sources.lock, are fetched into a cache folder (fetch.sh, outside the build
# folders so both Windows presets share it) and cross-built here as static
# libraries with the preset's own toolchain and each library's own build
# system.  The fetch is each library's download step, run by the build, not by
# configure.  Only the libraries themselves are built: no programs, tests,
# examples, documents or bindings.
#
# libsndfile reads FLAC, Ogg Vorbis and Ogg Opus through libFLAC, libogg,
# libvorbis and libopus.  mp3enc decodes MP3 input itself, with libmpg123
# (mpg123.cmake, for every build): libsndfile's MPEG support also needs an
# MP3 encoder library, so it stays off.  The float decoders (Vorbis, Opus) are
# built with the compiler flags of Debian's own builds so that they give the
# native build's samples bit for bit; every library's float code of the
# 32-bit build runs on SSE2, as the 64-bit one's does.
#
# Defines the imported targets mp3enc::sndfile, mp3enc::soxr, mp3enc::taglib,
# mp3enc::ebur128 (the ReplayGain analysis).
include(ExternalProject)

include(${CMAKE_CURRENT_LIST_DIR}/mpg123.cmake)  # MP3ENC_DEPS_CACHE, MP3ENC_DEPS_FP_FLAGS
set(_fetch bash ${CMAKE_CURRENT_LIST_DIR}/fetch.sh ${MP3ENC_DEPS_CACHE})

set(_prefix ${CMAKE_BINARY_DIR}/deps)
file(MAKE_DIRECTORY ${_prefix}/include ${_prefix}/include/taglib)
set(_host ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(_fp "${MP3ENC_DEPS_FP_FLAGS}")
# The codecs find each other in the prefix: CMAKE_STAGING_PREFIX is searched
# under the toolchain's ONLY find modes.
set(_common
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
  -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG ${_fp}"
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG ${_fp}"
  -DCMAKE_INSTALL_PREFIX=${_prefix}
  -DCMAKE_STAGING_PREFIX=${_prefix}
  -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_TESTING=OFF)
set(_quiet LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

ExternalProject_Add(dep_ogg
  SOURCE_DIR ${MP3ENC_DEPS_CACHE}/libogg
  DOWNLOAD_COMMAND ${_fetch} libogg
  UPDATE_COMMAND ""
  CMAKE_ARGS ${_common} -DCMAKE_C_FLAGS=-w -DINSTALL_DOCS=OFF -DINSTALL_PKG_CONFIG_MODULE=OFF
  BUILD_BYPRODUCTS ${_prefix}/lib/libogg.a
  ${_quiet})

# Debian's libvorbis gets -ffast-math from its configure script (on Linux
# hosts only); the same here.
ExternalProject_Add(dep_vorbis
  SOURCE_DIR ${MP3ENC_DEPS_CACHE}/libvorbis
  DOWNLOAD_COMMAND ${_fetch} libvorbis
  UPDATE_COMMAND ""
  CMAKE_ARGS ${_common} "-DCMAKE_C_FLAGS=-w -ffast-math -fsigned-char"
  BUILD_BYPRODUCTS ${_prefix}/lib/libvorbis.a ${_prefix}/lib/libvorbisenc.a ${_prefix}/lib/libvorbisfile.a
  DEPENDS dep_ogg
  ${_quiet})

# Opus with its own configure script, as Debian builds it (custom modes on;
# intrinsics chosen by run-time CPU detection, as there), only the library.
ExternalProject_Add(dep_opus
  SOURCE_DIR ${MP3ENC_DEPS_CACHE}/opus
  DOWNLOAD_COMMAND ${_fetch} opus
  UPDATE_COMMAND ""
  CONFIGURE_COMMAND sh -c "test ! -f Makefile || make -s distclean"
    COMMAND <SOURCE_DIR>/configure --host=${_host} --prefix=${_prefix} --enable-static --disable-shared
    --enable-custom-modes --disable-doc --disable-extra-programs --disable-stack-protector
    --disable-dependency-tracking CC=${CMAKE_C_COMPILER} "CFLAGS=-O2 -w ${_fp}"
  BUILD_COMMAND make libopus.la COMMAND make install-libLTLIBRARIES install-pkgincludeHEADERS
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${_prefix}/lib/libopus.a
  ${_quiet})

ExternalProject_Add(dep_flac
  SOURCE_DIR ${MP3ENC_DEPS_CACHE}/flac
  DOWNLOAD_COMMAND ${_fetch} flac
  UPDATE_COMMAND ""
  CMAKE_ARGS ${_common} -DCMAKE_C_FLAGS=-w -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DINSTALL_PKGCONFIG_MODULES=OFF -DWITH_STACK_PROTECTOR=OFF
    -DWITH_FORTIFY_SOURCE=OFF -DWITH_OGG=ON
  BUILD_BYPRODUCTS ${_prefix}/lib/libFLAC.a
  DEPENDS dep_ogg
  ${_quiet})

ExternalProject_Add(dep_sndfile
  SOURCE_DIR ${MP3ENC_DEPS_CACHE}/libsndfile
  DOWNLOAD_COMMAND ${_fetch} libsndfile
  UPDATE_COMMAND ""
  CMAKE_ARGS ${_common} "-DCMAKE_C_FLAGS=-w -DFLAC__NO_DLL"
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF
    -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=OFF -DINSTALL_PKGCONFIG_MODULE=OFF
    -DCMAKE_DISABLE_FIND_PACKAGE_Speex=ON -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON
  BUILD_BYPRODUCTS ${_prefix}/lib/libsndfile.a
  DEPENDS dep_flac dep_vorbis dep_opus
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

foreach(_lib ogg vorbis opus flac sndfile soxr taglib ebur128)
  # A new pin fetches again.
  ExternalProject_Add_StepDependencies(dep_${_lib} download ${CMAKE_CURRENT_LIST_DIR}/sources.lock
                                       ${CMAKE_CURRENT_LIST_DIR}/fetch.sh)
endforeach()
foreach(_lib sndfile soxr taglib ebur128)
  add_library(mp3enc::${_lib} STATIC IMPORTED GLOBAL)
  add_dependencies(mp3enc::${_lib} dep_${_lib})
  set_target_properties(mp3enc::${_lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include)
endforeach()
# libsndfile's codecs, in link order (libopus is built with the fortified
# string functions of libssp, as Debian's is with glibc's).
set_target_properties(mp3enc::sndfile PROPERTIES IMPORTED_LOCATION ${_prefix}/lib/libsndfile.a
  INTERFACE_LINK_LIBRARIES "${_prefix}/lib/libFLAC.a;${_prefix}/lib/libvorbisenc.a;${_prefix}/lib/libvorbis.a;${_prefix}/lib/libopus.a;${_prefix}/lib/libogg.a;-l:libssp.a")
set_target_properties(mp3enc::soxr PROPERTIES IMPORTED_LOCATION ${_prefix}/lib/libsoxr.a)
set_target_properties(mp3enc::ebur128 PROPERTIES IMPORTED_LOCATION ${_prefix}/lib/libebur128.a)
set_target_properties(mp3enc::taglib PROPERTIES IMPORTED_LOCATION ${_prefix}/lib/libtag.a
  INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include;${_prefix}/include/taglib"
  INTERFACE_COMPILE_DEFINITIONS TAGLIB_STATIC)
