# Numbers and texts read from files go through the typed accessors of device_io/json_access.h, which give
# the fallback for a value of the wrong type or range: jsoncpp's own as...() accessors throw on those (an
# asInt on 4294967296 ends the program), and isIntegral() says nothing of the range. Tests and test
# support may call them.
# The device host and the cloud host are the programs' test peers and not held to it.
set(globs "")
foreach(folder device_io devices app pages devset gamemode webcam cloud daemon platform wire)
  list(APPEND globs "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
endforeach()
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" ${globs})
set(offenders "")
foreach(f IN LISTS sources)
  if(f MATCHES "/(tests|testing)/" OR f STREQUAL "device_io/json_access.cpp")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${f}" hits
       REGEX "\\.as(Int|UInt|Int64|UInt64|LargestInt|LargestUInt|Float|Double|Bool|String|CString)[ \t]*\\(|isIntegral[ \t]*\\(")
  if(hits)
    list(APPEND offenders "${f}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "these read JSON values with jsoncpp's own accessors (use device_io/json_access.h):\n  ${text}")
endif()
