# Runs one script with the sq shell and compares its standard output with the expected file.
# Variables: SQ (shell), SCRIPT, EXPECTED, ARGS (optional, ;-list), SORTED (compare lines in any order),
# FAILS (the shell must exit with a non-zero status), ANY_STATUS (the exit status is not checked),
# TMP (optional, the folder for the script's temporary files), RUNNER (optional: a shell script that
# runs SQ, such as the one that runs Windows programs under wine).
get_filename_component(WORKDIR ${SCRIPT} DIRECTORY)
# Run from the script's folder with its bare name, so that source names in messages do not depend
# on where the tree is.
get_filename_component(script_name ${SCRIPT} NAME)
# Scripts put their temporary files in TMPDIR: a folder of the test's own when TMP is given, so
# that runs of the same test at the same time never share one.
set(env "")
if(TMP)
  file(MAKE_DIRECTORY ${TMP})
  set(env ${CMAKE_COMMAND} -E env TMPDIR=${TMP})
endif()
set(shell ${SQ})
if(RUNNER)
  set(shell bash ${RUNNER} ${SQ})
endif()
execute_process(COMMAND ${env} ${shell} ${script_name} ${ARGS}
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
if(ANY_STATUS)
elseif(FAILS AND status EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} should have failed")
elseif(NOT FAILS AND NOT status EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} exited with ${status}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "unexpected standard error output for ${SCRIPT}:\n${errors}")
endif()
