# Runs the photo-injector example with the three-dimensional space-charge solvers on small
# grids, shortened to z = 0.15 m with every fifth particle, in scratch copies:
#   ring    the ring grid throughout (the reference);
#   fft     LSPCH3D, the FFT grid from the cathode on;
#   box     LSPCH3DMG, the box grid from the cathode on;
#   2d_fft  L2D_3D, the ring grid up to Z_TRANS = 0.1 m, then the FFT grid;
#   2d_box  L2D_3DMG, the same with the box grid.
# Every run must end normally.  The two hand-overs must happen (the box grid writes its
# check lines in its own shorter format) and must leave the beam as the ring grid has it:
# 0.05 m behind the plane the rms size and emittance agree with the ring run within 3 %.
# Over that last 0.05 m at 5 MeV the space-charge force changes the beam little, so this
# only catches a hand-over that disturbs the beam grossly (a field lost or blown up); the
# fields themselves are checked against analytic ones by the solver tests.
#   cmake -DKVORA=<program> -DSOURCE=<examples> -DWORK=<scratch dir> -P run_photoinjector_3d_test.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../example_checks.cmake")
file(REMOVE_RECURSE "${WORK}")

set(grid3d "NXF=8, NYF=8, NZF=8, Nx0=2, Ny0=2, Nz0=2")
set(charge_ring "LSPCH=T")
set(charge_fft "LSPCH=T, LSPCH3D=T, ${grid3d}")
set(charge_box "LSPCH=T, LSPCH3DMG=T, ${grid3d}")
set(charge_2d_fft "LSPCH=T, L2D_3D=T, Z_TRANS=0.1, ${grid3d}")
set(charge_2d_box "LSPCH=T, L2D_3DMG=T, Z_TRANS=0.1, ${grid3d}")

file(READ "${SOURCE}/photoinjector/photoinjector.in" deck)
string(REPLACE "ZSTOP=1.5" "ZSTOP=0.15" deck "${deck}")
string(REPLACE "Zemit=150" "Zemit=15" deck "${deck}")
string(REPLACE "RUN=1" "RUN=1, N_red=5" deck "${deck}")

# Last line of the x emittance table: z, clock, mean x, rms x, rms x', emittance, ...
function(last_xemit dir size_var emit_var)
  file(STRINGS "${dir}/photoinjector.Xemit.001" rows)
  list(GET rows -1 last)
  string(STRIP "${last}" last)
  string(REGEX REPLACE " +" ";" cols "${last}")
  list(GET cols 3 size)
  list(GET cols 5 emit)
  set(${size_var} "${size}" PARENT_SCOPE)
  set(${emit_var} "${emit}" PARENT_SCOPE)
endfunction()

# |a - b| <= tol * |b| for numbers in E notation (CMake has no floating point): by an
# external awk.
function(check_close what a b tol)
  execute_process(COMMAND awk -v a=${a} -v b=${b} -v t=${tol}
                          "BEGIN { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; exit !(d <= t * m) }"
                  RESULT_VARIABLE bad)
  if(bad)
    message(FATAL_ERROR "${what}: ${a} against ${b} of the ring grid, more than ${tol} apart")
  endif()
endfunction()

foreach(mode ring fft box 2d_fft 2d_box)
  set(dir "${WORK}/${mode}")
  kvora_example_workdir("${dir}" "${SOURCE}/photoinjector/photoinjector.ini" "${SOURCE}/gun_1p6cell.dat"
                        "${SOURCE}/gun_solenoid.dat")
  string(REPLACE "LSPCH=T" "${charge_${mode}}" mode_deck "${deck}")
  file(WRITE "${dir}/photoinjector.in" "${mode_deck}")
  kvora_example_run("${dir}" photoinjector ${mode})
  kvora_example_expect_output("final checkpoint at               z =   0.1500     m" "Goodbye.")
  last_xemit("${dir}" size_${mode} emit_${mode})
endforeach()

foreach(mode 2d_fft 2d_box)
  check_close("rms x at z = 0.15 m (${mode})" ${size_${mode}} ${size_ring} 0.03)
  check_close("x emittance at z = 0.15 m (${mode})" ${emit_${mode}} ${emit_ring} 0.03)
endforeach()

# The check lines: "(1P,7E14.6,I10)" (108 characters) from the ring and FFT grids,
# "(1P,7E12.4,I10)" (94 characters) from the box grid.
foreach(mode box 2d_box)
  file(STRINGS "${WORK}/${mode}/photoinjector.tcheck.001" records)
  set(box_lines 0)
  foreach(line IN LISTS records)
    string(LENGTH "${line}" n)
    if(n EQUAL 94)
      math(EXPR box_lines "${box_lines} + 1")
    endif()
  endforeach()
  if(box_lines EQUAL 0)
    message(FATAL_ERROR "photoinjector.tcheck.001 (${mode}) holds no check line of the box grid")
  endif()
endforeach()

# While the two grids share the bunch, and once more when the 3D grid takes over, the
# check table gets lines of zeros: there must be such lines near Z_TRANS.
foreach(mode 2d_fft 2d_box)
  file(STRINGS "${WORK}/${mode}/photoinjector.tcheck.001" records)
  set(shared 0)
  foreach(line IN LISTS records)
    string(STRIP "${line}" line)
    string(REGEX REPLACE " +" ";" cols "${line}")
    list(GET cols 0 z)
    list(GET cols 2 factor)
    if(z MATCHES "^1\\.[0-9]+E-01$" AND factor MATCHES "^0\\.0+E\\+00$")
      math(EXPR shared "${shared} + 1")
    endif()
  endforeach()
  if(shared LESS 2)
    message(FATAL_ERROR "photoinjector.tcheck.001 (${mode}): no hand-over at Z_TRANS = 0.1 m\n${records}")
  endif()
endforeach()
