# Run by cpack once the files are installed in its staging folder (and already
# stripped by CPACK_STRIP_FILES): takes off the sections a stripped binary
# still carries that nothing reads at run time, as Debian's dh_strip does
# (.comment holds the compiler's version; .note, not .note.*, is empty).
set(bindir "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_TOLVANE_BINDIR}")
file(GLOB programs "${bindir}/*")
if(NOT programs)
  message(FATAL_ERROR "no programs in ${bindir}")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_TOLVANE_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip of ${program} failed (${result})")
  endif()
endforeach()
