# libmpg123, the MP3 decoder of mp3enc's input, for every build (native and
# Windows): Debian's source package at the version sources.lock pins, fetched
# by fetch.sh into the shared cache and built here as a static library with
# its own configure script, only the library and only the generic decoder
# (input.cpp selects it).  Its float arithmetic is kept strict: no
# -ffast-math (which its configure script adds, and with which 32-bit x86
# rounds otherwise than x86-64) and no fused multiply-adds, so that every
# build decodes a file to the same samples bit for bit and so writes the same
# MP3 bytes from it.
#
# Defines the imported target mp3enc::mpg123.
include_guard(GLOBAL)
include(ExternalProject)

set(MP3ENC_DEPS_CACHE "${PROJECT_SOURCE_DIR}/build/deps-src" CACHE PATH
    "Folder holding the unpacked Debian source packages of the built dependencies")
set(_mpg123_prefix ${CMAKE_BINARY_DIR}/deps)
file(MAKE_DIRECTORY ${_mpg123_prefix}/include)
# Float code of the built libraries runs on SSE2 on 32-bit x86 too: x87's
# wider registers would round otherwise than the 64-bit builds.
set(MP3ENC_DEPS_FP_FLAGS "")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(MP3ENC_DEPS_FP_FLAGS "-msse2 -mfpmath=sse")
endif()
set(_mpg123_host)
if(CMAKE_CROSSCOMPILING)
  set(_mpg123_host --host=${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
endif()
set(_mpg123_flags "-O2 -w -fno-fast-math -ffp-contract=off ${MP3ENC_DEPS_FP_FLAGS}")

ExternalProject_Add(dep_mpg123
  SOURCE_DIR ${MP3ENC_DEPS_CACHE}/mpg123
  DOWNLOAD_COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/fetch.sh ${MP3ENC_DEPS_CACHE} mpg123
  UPDATE_COMMAND ""
  # A new configuration rebuilds every object (make would keep the old ones).
  CONFIGURE_COMMAND sh -c "test ! -f Makefile || make -s distclean"
    COMMAND <SOURCE_DIR>/configure ${_mpg123_host} --prefix=${_mpg123_prefix} --enable-static
    --disable-shared --with-cpu=generic_fpu --with-optimization=0 --disable-modules --disable-network
    --disable-dependency-tracking CC=${CMAKE_C_COMPILER} "CFLAGS=${_mpg123_flags}"
  # The library reaches the prefix in the build step, whose product it is for
  # the programs that link it.
  BUILD_COMMAND make src/libmpg123/libmpg123.la
    COMMAND ${CMAKE_COMMAND} -E copy src/libmpg123/.libs/libmpg123.a ${_mpg123_prefix}/lib/libmpg123.a
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy src/libmpg123/mpg123.h <SOURCE_DIR>/src/libmpg123/fmt123.h
    ${_mpg123_prefix}/include/
  BUILD_BYPRODUCTS ${_mpg123_prefix}/lib/libmpg123.a
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
# A new pin fetches again.
ExternalProject_Add_StepDependencies(dep_mpg123 download ${CMAKE_CURRENT_LIST_DIR}/sources.lock
                                     ${CMAKE_CURRENT_LIST_DIR}/fetch.sh)

add_library(mp3enc::mpg123 STATIC IMPORTED GLOBAL)
add_dependencies(mp3enc::mpg123 dep_mpg123)
set_target_properties(mp3enc::mpg123 PROPERTIES IMPORTED_LOCATION ${_mpg123_prefix}/lib/libmpg123.a
  INTERFACE_INCLUDE_DIRECTORIES ${_mpg123_prefix}/include
  INTERFACE_LINK_LIBRARIES $<IF:$<BOOL:${WIN32}>,shlwapi,m>)
