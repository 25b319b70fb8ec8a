# Runs the drift example in a scratch copy and checks that it ends normally with its
# tables, particle dumps and run log.
#   cmake -DKVORA=<program> -DSOURCE=<examples/drift> -DWORK=<scratch dir> -P run_drift_test.cmake
include("${CMAKE_CURRENT_LIST_DIR}/example_checks.cmake")

kvora_example_workdir("${WORK}" "${SOURCE}/drift.in" "${SOURCE}/drift.ini")
kvora_example_run("${WORK}" drift)
kvora_example_expect_files(drift.Log.001 drift.Xemit.001 drift.Yemit.001 drift.Zemit.001 drift.ref.001
                           drift.LandF.001 drift.0020.001 drift.0040.001 drift.0060.001 drift.0080.001
                           drift.0100.001)
kvora_example_expect_output("particle reaches position         z =    1.000     m" "Goodbye.")
