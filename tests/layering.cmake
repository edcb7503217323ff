# The programs' platform layers and the protocol library speak to the device host through its protocol
# alone: none of their sources may include the host's headers. Tests and test support may.
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/platform/*.h" "${SOURCE_DIR}/platform/*.cpp" "${SOURCE_DIR}/wire/*.h" "${SOURCE_DIR}/wire/*.cpp")
set(offenders "")
foreach(f IN LISTS sources)
  if(f MATCHES "/(tests|testing)/")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]emulator/")
  if(hits)
    list(APPEND offenders "${f}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "these include the device host's headers:\n  ${text}")
endif()
