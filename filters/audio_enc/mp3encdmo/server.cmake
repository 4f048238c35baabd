# VntMP3EncDMO.dll: the in-process COM server with the encoder object, its
# property page, the module exports and the resources (registry scripts,
# dialog, strings, type library).  Windows builds only.
if(NOT WIN32)
  return()
endif()

set(MP3SERVER_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(mp3encdmo_server SHARED
  ${MP3SERVER_DIR}/module.cpp
  ${MP3SERVER_DIR}/registrar.cpp
  ${MP3SERVER_DIR}/proppage.cpp
  ${MP3SERVER_DIR}/mp3encdmo.rc
  ${MP3SERVER_DIR}/VntMP3EncDMO.def
)
set_target_properties(mp3encdmo_server PROPERTIES
  OUTPUT_NAME VntMP3EncDMO
  PREFIX ""
  SUFFIX ".dll"
  IMPORT_PREFIX ""
  IMPORT_SUFFIX ".dll.a"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# The resource compiler finds the registry scripts beside the .rc and the
# type library in widl's output folder.
target_include_directories(mp3encdmo_server PRIVATE ${MP3SERVER_DIR} ${MP3DMO_GEN})
set_source_files_properties(${MP3SERVER_DIR}/mp3encdmo.rc PROPERTIES
  OBJECT_DEPENDS "${MP3SERVER_DIR}/module.rgs;${MP3SERVER_DIR}/mp3encoder.rgs;${MP3SERVER_DIR}/mp3proppage.rgs;${MP3DMO_TLB};${MP3SERVER_DIR}/resource.h")
add_dependencies(mp3encdmo_server mp3dmo_idl)
target_link_libraries(mp3encdmo_server PRIVATE mp3dmo user32 gdi32 advapi32 ole32 oleaut32 uuid)
# The exports are named without stdcall decoration; the C++ runtime is linked
# in so that the library needs only system DLLs.
target_link_options(mp3encdmo_server PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup)
