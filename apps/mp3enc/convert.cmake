# Included by apps/ and by the fuzz build (which builds no apps/ folder):
# the paths are taken from this file's folder.
# The input conversion (float samples to 16 bits): a plain version and, on
# x86, SSE2 and AVX2 versions chosen at run time, each file compiled for its
# instruction set (tests/convert checks them against the plain one).
add_library(mp3enc_convert STATIC ${CMAKE_CURRENT_LIST_DIR}/convert.cpp)
target_include_directories(mp3enc_convert PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The processor detection (base/cpu.h) and the conversion rule
# (stream/pcm.h) are the core's.
target_link_libraries(mp3enc_convert PUBLIC mp3core)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  target_sources(mp3enc_convert PRIVATE ${CMAKE_CURRENT_LIST_DIR}/x86/convert_sse2.cpp ${CMAKE_CURRENT_LIST_DIR}/x86/convert_avx2.cpp)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/x86/convert_sse2.cpp PROPERTIES COMPILE_OPTIONS "-msse2")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/x86/convert_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
  if(WIN32)
    # 32-byte spills on a stack Windows keeps 16-byte aligned (as in codec/).
    set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/x86/convert_avx2.cpp APPEND PROPERTY COMPILE_OPTIONS "-Wa,-muse-unaligned-vector-move")
  endif()
  target_compile_definitions(mp3enc_convert PUBLIC MP3ENC_X86_CONVERT=1)
endif()
