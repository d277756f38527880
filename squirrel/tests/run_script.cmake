# Runs one script with the sq shell and compares its standard output with the expected file.
# Variables: SQ (shell), SCRIPT, EXPECTED, ARGS (optional, ;-list), SORTED (compare lines in any order),
# WORKDIR (optional).
if(NOT WORKDIR)
  get_filename_component(WORKDIR ${SCRIPT} DIRECTORY)
endif()
execute_process(COMMAND ${SQ} ${SCRIPT} ${ARGS}
  WORKING_DIRECTORY ${WORKDIR}
  OUTPUT_VARIABLE actual
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 120)
file(READ ${EXPECTED} expected)
if(SORTED)
  string(REPLACE "\n" ";" actual_lines "${actual}")
  string(REPLACE "\n" ";" expected_lines "${expected}")
  list(SORT actual_lines)
  list(SORT expected_lines)
  set(actual "${actual_lines}")
  set(expected "${expected_lines}")
endif()
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "output differs for ${SCRIPT} (exit ${status})\n--- expected\n${expected}\n--- actual\n${actual}\n--- stderr\n${errors}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "unexpected standard error output for ${SCRIPT}:\n${errors}")
endif()
