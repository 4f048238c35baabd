# Fails when a library of the core defines an external symbol outside the
# namespace mp3 other than the public C functions (encoder_*, mp3enc_*):
#   cmake -DNM=<nm> -DLIBS=<lib>[,<lib>...] -P check_namespace.cmake
# Besides those only what the compiler emits by itself passes: instances of
# the standard library's templates the sources use (std::, __gnu_cxx::, weak,
# one copy kept by the linker); the slots holding the address of a symbol
# the code refers to, one per referring library member, kept once by the
# linker (DW.ref.* for the unwinding personality and the typeinfo of caught
# exceptions, .refptr.* on 64-bit mingw-w64; the symbol referred to is
# checked where it is defined); and AddressSanitizer's ODR indicators of the
# namespace's tables (__odr_asan.<name mangled in mp3>).  The core defines
# no class with virtual functions, so it has no vtables or typeinfo of its
# own; were it to, they would carry the namespace's name.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" libs "${LIBS}")
set(outside "")
set(symbols 0)
foreach(lib IN LISTS libs)
  execute_process(COMMAND ${NM} -C -g --defined-only ${lib} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${lib}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.*)$")
      math(EXPR symbols "${symbols} + 1")
      set(name "${CMAKE_MATCH_2}")
      # Demangled: "mp3::f(int)", "int const mp3::table", "void mp3::f<..>(..)";
      # C: "encoder_create", with the leading underscore of i686 Windows.
      if(name MATCHES "^([^(<]* )?mp3::" OR name MATCHES "^_?(encoder|mp3enc)_[a-z0-9_]+$"
         OR name MATCHES "^([^(<]* )?(std|__gnu_cxx)::" OR name MATCHES "^(DW\\.ref|\\.refptr)\\." OR name MATCHES "^__odr_asan\\._ZN3mp3")
        continue()
      endif()
      list(APPEND outside "${line}")
    endif()
  endforeach()
endforeach()
if(symbols LESS 100)
  message(FATAL_ERROR "nm listed only ${symbols} external symbols of ${LIBS}: not the core libraries?")
endif()
if(outside)
  list(JOIN outside "\n  " text)
  message(FATAL_ERROR "external symbols outside the namespace mp3:\n  ${text}")
endif()
message(STATUS "${symbols} external symbols, all in the namespace mp3 or public C functions")
