# Writes OUT: #define MP3ENC_SOURCE_ID "<first 12 hex digits of a SHA-256 over
# the files' paths relative to ROOT and their contents>".  Line endings are
# normalised so that checkouts on any system give the same digest.
set(_all "")
list(SORT FILES)
foreach(f ${FILES})
  file(READ ${f} _c)
  string(REPLACE "\r\n" "\n" _c "${_c}")
  file(RELATIVE_PATH _rel ${ROOT} ${f})
  string(APPEND _all "${_rel}\n${_c}\n")
endforeach()
string(SHA256 _h "${_all}")
string(SUBSTRING ${_h} 0 12 _h)
file(WRITE ${OUT} "#define MP3ENC_SOURCE_ID \"${_h}\"\n")
