# Runs a fuzz target in CI: every input in REGRESSIONS once, then RUNS mutations with a fixed seed
# from the inputs in SEEDS, copied to SCRATCH so that what the run adds stays out of the tree.
file(GLOB regressions ${REGRESSIONS}/*)
if(regressions)
  execute_process(COMMAND ${FUZZER} ${regressions} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "a regression input fails again (exit status ${status})")
  endif()
endif()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(GLOB seeds ${SEEDS}/*)
if(seeds)
  file(COPY ${seeds} DESTINATION ${SCRATCH})
endif()
execute_process(COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -timeout=25 -rss_limit_mb=2048 -artifact_prefix=${SCRATCH}/
                        ${SCRATCH}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the fuzz run failed (exit status ${status}); its input is in ${SCRATCH}")
endif()
