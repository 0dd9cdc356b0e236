# Checks vornsfx.exe after pe_trim with an independent PE reader (objdump):
# it must read FILE without a word of complaint or warning and find the same
# headers, imports, code and data as in LINKED, the linker's output, but
# for what pe_trim changes: the size of the headers, the checksum, the
# sizes of the image and of its initialised data, and the resource section,
# into which it moved the base relocations (and with it the resource and
# relocation directories). objdump lists relocations only from a section
# named .reloc, which FILE no longer has: the tests compare the relocations
# and the resources of both files with another reader (tests/e2e/pe_facts.py).
foreach(var FILE LINKED)
  execute_process(COMMAND ${OBJDUMP} -p -s ${${var}}
                  RESULT_VARIABLE status OUTPUT_VARIABLE dump ERROR_VARIABLE complaint)
  if(NOT status EQUAL 0 OR NOT complaint STREQUAL "")
    message(FATAL_ERROR "${OBJDUMP} cannot read ${${var}}: ${complaint}")
  endif()
  if(dump MATCHES "WARNING|[Cc]orrupt")
    string(REGEX MATCH "[^\n]*(WARNING|[Cc]orrupt)[^\n]*" line "${dump}")
    message(FATAL_ERROR "${OBJDUMP} warns about ${${var}}: ${line}")
  endif()
  string(REPLACE "${${var}}" "" dump "${dump}")
  string(REGEX REPLACE "\n(SizeOfHeaders|CheckSum|SizeOfImage|SizeOfInitializedData|Entry [25] )[^\n]*" ""
         dump "${dump}")
  # The relocations and the resource tree, up to the section contents; the
  # contents of the resources and the relocations, the last two sections.
  string(REGEX REPLACE "\n+(PE File Base Relocations|The \\.rsrc Resource Directory)[^\n]*\n.*\nContents of section \\.text:"
         "\nContents of section .text:" dump "${dump}")
  string(REGEX REPLACE "\nContents of section \\.rsrc:.*$" "" dump "${dump}")
  set(dump_${var} "${dump}")
endforeach()
if(NOT dump_FILE STREQUAL dump_LINKED)
  message(FATAL_ERROR "${FILE} reads differently from ${LINKED}")
endif()
