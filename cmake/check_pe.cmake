# Checks vornsfx.exe after pe_trim with an independent PE reader (objdump):
# it must read FILE without a word of complaint and find the same headers
# (SizeOfHeaders and the checksum aside) and the same contents in every
# section as in LINKED, the linker's output.
foreach(var FILE LINKED)
  execute_process(COMMAND ${OBJDUMP} -p -s ${${var}}
                  RESULT_VARIABLE status OUTPUT_VARIABLE dump ERROR_VARIABLE complaint)
  if(NOT status EQUAL 0 OR NOT complaint STREQUAL "")
    message(FATAL_ERROR "${OBJDUMP} cannot read ${${var}}: ${complaint}")
  endif()
  string(REPLACE "${${var}}" "" dump "${dump}")
  string(REGEX REPLACE "\n(SizeOfHeaders|CheckSum)[^\n]*" "" dump "${dump}")
  set(dump_${var} "${dump}")
endforeach()
if(NOT dump_FILE STREQUAL dump_LINKED)
  message(FATAL_ERROR "${FILE} reads differently from ${LINKED}")
endif()
