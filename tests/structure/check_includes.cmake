# The include rule of the core's layers, over every source of codec/.  Each
# folder is a layer; a source includes headers of its own folder and of the
# layers below only:
#   4  stream/                   the stream interface (of the core only the
#                                public frame interface, frame/encoder.h)
#   3  reference/, perceptual/   the frame drivers (neither includes the other)
#   2  frame/                    the instance record and what every driver
#                                shares: driver steps, frame assembly, band
#                                limit, frame bitrate
#   1  analysis/, coding/        the stages (neither includes the other)
#   0  base/                     records, DSP table, fixed point, bit writer
# So the instance record (frame/context.h) is seen by the frame layer and
# the drivers only; the stages take records and fields as parameters.
#   cmake -DCODEC=<codec dir> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources RELATIVE ${CODEC} ${CODEC}/*.h ${CODEC}/*.cpp)
set(level_base 0)
set(level_analysis 1)
set(level_coding 1)
set(level_frame 2)
set(level_reference 3)
set(level_perceptual 3)
set(level_stream 4)
set(errors "")
set(files 0)
foreach(src IN LISTS sources)
  math(EXPR files "${files} + 1")
  string(REGEX REPLACE "/.*$" "" from "${src}")
  if(NOT DEFINED level_${from})
    list(APPEND errors "${src}: in no layer (a folder the rule does not know)")
    continue()
  endif()
  file(STRINGS ${CODEC}/${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" inc "${line}")
    if(NOT inc MATCHES "/")
      continue()  # a header beside the source
    endif()
    string(REGEX REPLACE "/.*$" "" to "${inc}")
    if(NOT DEFINED level_${to})
      list(APPEND errors "${src}: includes ${inc} of no layer")
    elseif(from STREQUAL to)
    elseif(level_${to} GREATER level_${from})
      list(APPEND errors "${src}: includes ${inc} of a layer above")
    elseif(level_${to} EQUAL level_${from})
      list(APPEND errors "${src}: includes ${inc} of a sibling layer")
    elseif(from STREQUAL "stream" AND NOT inc STREQUAL "frame/encoder.h")
      list(APPEND errors "${src}: the stream interface includes ${inc} (only the public frame/encoder.h)")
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
