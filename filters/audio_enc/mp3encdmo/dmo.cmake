# The encoder media object CMP3Encoder, its settings interfaces and the COM
# support layer, as a static library the module (server.cmake) and the tests
# link.  widl compiles mp3encdmo.idl into a header, the identifier
# definitions and the type library.
set(MP3DMO_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MP3DMO_GEN ${CMAKE_CURRENT_BINARY_DIR}/mp3dmo_gen)
file(MAKE_DIRECTORY ${MP3DMO_GEN})

if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  set(MP3DMO_WIDL_TRIPLE x86_64-w64-mingw32)
  set(MP3DMO_WIDL_TARGET -m64)
else()
  set(MP3DMO_WIDL_TRIPLE i686-w64-mingw32)
  set(MP3DMO_WIDL_TARGET -m32)
endif()
find_program(MP3DMO_WIDL NAMES ${MP3DMO_WIDL_TRIPLE}-widl widl REQUIRED)

set(MP3DMO_IDL_HEADER ${MP3DMO_GEN}/mp3encdmo.h)
set(MP3DMO_IDL_IIDS ${MP3DMO_GEN}/mp3encdmo_i.c)
# The type library, for the module's resources (TYPELIB 1).
set(MP3DMO_TLB ${MP3DMO_GEN}/mp3encdmo.tlb CACHE INTERNAL "type library of the encoder module")
add_custom_command(
  OUTPUT ${MP3DMO_IDL_HEADER} ${MP3DMO_IDL_IIDS} ${MP3DMO_GEN}/mp3encdmo.tlb
  COMMAND ${MP3DMO_WIDL} ${MP3DMO_WIDL_TARGET} -I ${MP3DMO_DIR}
          -h -H ${MP3DMO_IDL_HEADER}
          -u -U ${MP3DMO_IDL_IIDS}
          -t -T ${MP3DMO_GEN}/mp3encdmo.tlb
          ${MP3DMO_DIR}/mp3encdmo.idl
  DEPENDS ${MP3DMO_DIR}/mp3encdmo.idl ${MP3DMO_DIR}/mp3encdmo_base.idl
  COMMENT "widl mp3encdmo.idl"
  VERBATIM)
add_custom_target(mp3dmo_idl DEPENDS ${MP3DMO_IDL_HEADER} ${MP3DMO_IDL_IIDS} ${MP3DMO_GEN}/mp3encdmo.tlb)

add_library(mp3dmo STATIC
  ${MP3DMO_IDL_IIDS}
  ${MP3DMO_DIR}/mp3encoder.cpp
)
add_dependencies(mp3dmo mp3dmo_idl)
target_include_directories(mp3dmo PUBLIC ${MP3DMO_DIR} ${MP3DMO_GEN})
target_link_libraries(mp3dmo PUBLIC mp3core ole32 oleaut32 msdmo dmoguids strmiids uuid)
# COM_TRACE lines (creation failures, destruction, flushes, refused calls) to
# the debugger output, for example WINEDEBUG=+debugstr under Wine.
option(MP3DMO_TRACE "trace the media object's COM and streaming calls with OutputDebugString" OFF)
if(MP3DMO_TRACE)
  target_compile_definitions(mp3dmo PUBLIC MP3DMO_TRACE)
endif()
