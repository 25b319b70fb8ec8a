# Runs the drift example in a scratch copy and checks that it ends normally with its
# tables, particle dumps and run log.
#   cmake -DKVORA=<program> -DSOURCE=<examples/drift> -DWORK=<scratch dir> -P run_drift_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${SOURCE}/drift.in" "${SOURCE}/drift.ini" DESTINATION "${WORK}")
execute_process(COMMAND "${KVORA}" drift
  WORKING_DIRECTORY "${WORK}"
  INPUT_FILE /dev/null
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kvora drift ended with status ${status}\n${out}\n${err}")
endif()
foreach(f drift.Log.001 drift.Xemit.001 drift.Yemit.001 drift.Zemit.001 drift.ref.001
          drift.LandF.001 drift.0020.001 drift.0040.001 drift.0060.001 drift.0080.001
          drift.0100.001)
  if(NOT EXISTS "${WORK}/${f}")
    message(FATAL_ERROR "kvora drift did not write ${f}\n${out}")
  endif()
  file(SIZE "${WORK}/${f}" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "kvora drift wrote ${f} empty\n${out}")
  endif()
endforeach()
foreach(text "particle reaches position         z =    1.000     m" "Goodbye.")
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "kvora drift did not print \"${text}\"\n${out}")
  endif()
endforeach()
