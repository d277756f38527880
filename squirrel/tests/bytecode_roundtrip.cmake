# Compiles a script with the sq shell, writes its closure with writeclosuretofile, runs the written
# stream and compares the output with the expected file; does the same with REFERENCE read and
# written again. With CHECKER (and PYTHON) each stream must pass the stream-layout checker; with
# IDENTICAL the first must equal REFERENCE byte for byte.
# Variables: SQ, SOURCE, EXPECTED, WORK, PYTHON, CHECKER, REFERENCE, IDENTICAL.
get_filename_component(dir ${SOURCE} DIRECTORY)
get_filename_component(name ${SOURCE} NAME_WE)
file(MAKE_DIRECTORY ${WORK})
set(stream ${WORK}/${name}.cnut)
file(WRITE ${WORK}/${name}.compile.nut "writeclosuretofile(\"${stream}\", loadfile(\"${name}.nut\"));\n")
execute_process(COMMAND ${SQ} ${WORK}/${name}.compile.nut WORKING_DIRECTORY ${dir}
  RESULT_VARIABLE status ERROR_VARIABLE errors TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "writing ${stream} failed (${status}):\n${errors}")
endif()
execute_process(COMMAND ${SQ} ${stream} WORKING_DIRECTORY ${dir}
  OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT actual STREQUAL expected OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${stream} (exit ${status})\n--- expected\n${expected}\n--- actual\n${actual}\n--- stderr\n${errors}")
endif()
if(PYTHON AND CHECKER)
  execute_process(COMMAND ${PYTHON} ${CHECKER} ${stream} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the checker refuses ${stream}:\n${out}${errors}")
  endif()
endif()
# The reference's own stream, read and written again by us, runs the same and passes the checker.
set(again ${WORK}/${name}.again.cnut)
file(WRITE ${WORK}/${name}.again.nut "writeclosuretofile(\"${again}\", loadfile(\"${REFERENCE}\"));\n")
execute_process(COMMAND ${SQ} ${WORK}/${name}.again.nut WORKING_DIRECTORY ${dir}
  RESULT_VARIABLE status ERROR_VARIABLE errors TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "writing ${again} failed (${status}):\n${errors}")
endif()
execute_process(COMMAND ${SQ} ${again} WORKING_DIRECTORY ${dir}
  OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0 OR NOT actual STREQUAL expected OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${again} (exit ${status})\n--- expected\n${expected}\n--- actual\n${actual}\n--- stderr\n${errors}")
endif()
if(PYTHON AND CHECKER)
  execute_process(COMMAND ${PYTHON} ${CHECKER} ${again} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the checker refuses ${again}:\n${out}${errors}")
  endif()
endif()
if(IDENTICAL)
  file(SHA256 ${stream} ours)
  file(SHA256 ${REFERENCE} theirs)
  if(NOT ours STREQUAL theirs)
    message(FATAL_ERROR "${stream} differs from ${REFERENCE}")
  endif()
endif()
