# Runs the photo-injector example in a scratch copy, shortened to z = 0.3 m (through the
# gun into the solenoid) with every fifth particle, and checks that it ends normally with
# space charge on: the tables are written, the particles were emitted, and the check table
# records full calculations during the emission (factors 1) and rescaled steps after it.
#   cmake -DKVORA=<program> -DSOURCE=<examples> -DWORK=<scratch dir> -P run_photoinjector_test.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../example_checks.cmake")

kvora_example_workdir("${WORK}" "${SOURCE}/photoinjector/photoinjector.ini"
                      "${SOURCE}/gun_1p6cell.dat" "${SOURCE}/gun_solenoid.dat")
file(READ "${SOURCE}/photoinjector/photoinjector.in" deck)
string(REPLACE "ZSTOP=1.5" "ZSTOP=0.3" deck "${deck}")
string(REPLACE "Zemit=150" "Zemit=30" deck "${deck}")
string(REPLACE "RUN=1" "RUN=1, N_red=5" deck "${deck}")
file(WRITE "${WORK}/photoinjector.in" "${deck}")

kvora_example_run("${WORK}" photoinjector)
kvora_example_expect_files(photoinjector.Log.001 photoinjector.Xemit.001 photoinjector.Zemit.001
                           photoinjector.ref.001 photoinjector.tcheck.001 photoinjector.Cathode.001)
kvora_example_expect_output("final checkpoint at               z =   0.3000     m"
                            "particles at the cathode               =          0" "Goodbye.")

# The check table: "(1P,7E14.6,I10)", columns z, clock, five factors, rescales made.
file(STRINGS "${WORK}/photoinjector.tcheck.001" records)
set(emission 0)
set(rescaled 0)
foreach(line IN LISTS records)
  string(SUBSTRING "${line}" 28 14 factor)
  string(SUBSTRING "${line}" 98 10 count)
  string(STRIP "${factor}" factor)
  string(STRIP "${count}" count)
  if(factor STREQUAL "1.000000E+00")
    math(EXPR emission "${emission} + 1")
  elseif(NOT count STREQUAL "0")
    math(EXPR rescaled "${rescaled} + 1")
  endif()
endforeach()
if(emission LESS 5 OR rescaled LESS 1)
  message(FATAL_ERROR "photoinjector.tcheck.001: ${emission} calculations during the emission, "
                      "${rescaled} after rescaled steps\n${records}")
endif()
