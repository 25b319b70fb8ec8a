# Steps shared by the end-to-end runs of the example beam lines.  The run_*_test.cmake
# scripts include this file; KVORA (the program) comes from their command line.

# kvora_example_workdir(<dir> <files...>): a fresh, empty <dir> holding copies of the files.
function(kvora_example_workdir dir)
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  if(ARGN)
    file(COPY ${ARGN} DESTINATION "${dir}")
  endif()
endfunction()

# kvora_example_run(<dir> <project> [<variant>]): runs `kvora <project>` in <dir> without
# standard input and fails unless it ends with status 0.  For the checks below it leaves
# the directory in KVORA_RUN_DIR, the name of the run in messages ("<project>" or
# "<project> (<variant>)") in KVORA_RUN and the standard output in KVORA_OUT.
function(kvora_example_run dir project)
  set(run "${project}")
  if(ARGN)
    set(run "${project} (${ARGN})")
  endif()
  execute_process(COMMAND "${KVORA}" ${project}
    WORKING_DIRECTORY "${dir}"
    INPUT_FILE /dev/null
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kvora ${run} ended with status ${status}\n${out}\n${err}")
  endif()
  set(KVORA_RUN_DIR "${dir}" PARENT_SCOPE)
  set(KVORA_RUN "${run}" PARENT_SCOPE)
  set(KVORA_OUT "${out}" PARENT_SCOPE)
endfunction()

# kvora_example_expect_files(<files...>): the last run wrote every file, none of them empty.
function(kvora_example_expect_files)
  foreach(f IN LISTS ARGN)
    if(NOT EXISTS "${KVORA_RUN_DIR}/${f}")
      message(FATAL_ERROR "kvora ${KVORA_RUN} did not write ${f}\n${KVORA_OUT}")
    endif()
    file(SIZE "${KVORA_RUN_DIR}/${f}" size)
    if(size EQUAL 0)
      message(FATAL_ERROR "kvora ${KVORA_RUN} wrote ${f} empty\n${KVORA_OUT}")
    endif()
  endforeach()
endfunction()

# kvora_example_expect_output(<texts...>): every text stands in the last run's output.
function(kvora_example_expect_output)
  foreach(text IN LISTS ARGN)
    string(FIND "${KVORA_OUT}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "kvora ${KVORA_RUN} did not print \"${text}\"\n${KVORA_OUT}")
    endif()
  endforeach()
endfunction()
