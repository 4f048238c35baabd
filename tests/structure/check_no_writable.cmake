# Fails when the core library defines a writable symbol (data or bss, of any
# linkage: globals, statics, function-local statics and their guards):
#   cmake -DNM=<nm> -DLIB=<libmp3core.a> -P check_no_writable.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -C ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(writable "")
set(symbols 0)
foreach(line IN LISTS lines)
  # "<value> <type> <name>" or "         U <name>"
  if(line MATCHES "^[0-9a-fA-F ]+ ([A-Za-z?]) (.*)$")
    math(EXPR symbols "${symbols} + 1")
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    # Not the core's: PE section symbols (.data, .bss), the sanitizers' ODR
    # indicators and the compiler's reference to the unwinding personality.
    if(type MATCHES "^[BbDdGgSsVvuC]$" AND NOT name MATCHES "^(\\.(data|bss)|__odr_asan\\.|DW\\.ref\\.__gxx_personality)")
      list(APPEND writable "${type} ${name}")
    endif()
  endif()
endforeach()
if(symbols LESS 100)
  message(FATAL_ERROR "nm listed only ${symbols} symbols of ${LIB}: not the core library?")
endif()
if(writable)
  list(JOIN writable "\n  " text)
  message(FATAL_ERROR "writable symbols in the core library:\n  ${text}")
endif()
message(STATUS "${symbols} symbols, none writable")
