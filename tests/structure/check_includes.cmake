# The include rule of the core's layers, over every source of codec/:
#  - the instance record (core/context.h) is included only by the drivers
#    (core/encoder.cpp, core/driver.h, core/perceptual.cpp for the
#    perceptual levels and core/ratemode.cpp for their variable and average
#    bitrates) and the frame assembly (core/frame.*);
#  - the analysis never includes coding headers; the coding includes of the
#    analysis only the fixed-point headers (analysis/fixedpoint.h and the
#    vector forms in analysis/x86/);
#  - the stages (analysis/, coding/) include of core/ only the leaf headers:
#    core/records.h, core/dsp.h, core/bitwriter.h.
#   cmake -DCODEC=<codec dir> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources RELATIVE ${CODEC} ${CODEC}/*.h ${CODEC}/*.cpp)
set(context_users core/encoder.cpp core/driver.h core/perceptual.cpp core/ratemode.cpp core/frame.cpp core/frame.h)
set(core_leaves core/records.h core/dsp.h core/bitwriter.h)
set(errors "")
set(files 0)
foreach(src IN LISTS sources)
  math(EXPR files "${files} + 1")
  file(STRINGS ${CODEC}/${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" inc "${line}")
    if(inc STREQUAL "core/context.h" AND NOT src IN_LIST context_users)
      list(APPEND errors "${src}: includes the instance record ${inc}")
    endif()
    if(src MATCHES "^analysis/" AND inc MATCHES "^coding/")
      list(APPEND errors "${src}: the analysis includes ${inc}")
    endif()
    if(src MATCHES "^coding/" AND inc MATCHES "^analysis/"
       AND NOT inc MATCHES "^analysis/(fixedpoint\\.h|x86/(lanes_sse41|lanes_avx2|fixedpoint_avx2)\\.h)$")
      list(APPEND errors "${src}: the coding includes ${inc}")
    endif()
    if(src MATCHES "^(analysis|coding)/" AND inc MATCHES "^core/" AND NOT inc IN_LIST core_leaves)
      list(APPEND errors "${src}: a stage includes ${inc}")
    endif()
  endforeach()
endforeach()
if(files LESS 30)
  message(FATAL_ERROR "only ${files} sources under ${CODEC}")
endif()
if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "include rule broken:\n  ${text}")
endif()
message(STATUS "${files} sources keep the include rule")
