# Helpers shared by every folder's CMakeLists.txt.

set_property(GLOBAL PROPERTY KVORA_TRACKING_LIBS "")

# kvora_tracking_library(<name> <sources...>)
# One static library for one tracking folder, namespaced kvora_<name>.
function(kvora_tracking_library name)
  add_library(kvora_${name} STATIC ${ARGN})
  target_include_directories(kvora_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  set_property(TARGET kvora_${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
  set_property(GLOBAL APPEND PROPERTY KVORA_TRACKING_LIBS kvora_${name})
  if(KVORA_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()

# Called once after every tracking folder is known: each tracking library may call
# any other, and kvora_tracking stands for the whole group.
function(kvora_link_tracking_group)
  get_property(libs GLOBAL PROPERTY KVORA_TRACKING_LIBS)
  foreach(lib IN LISTS libs)
    set(others ${libs})
    list(REMOVE_ITEM others ${lib})
    if(others)
      target_link_libraries(${lib} PUBLIC ${others})
    endif()
  endforeach()
  add_library(kvora_tracking INTERFACE)
  target_link_libraries(kvora_tracking INTERFACE ${libs})
endfunction()

# kvora_test(<name> SOURCES <files...> [TIMEOUT <seconds>])
# A GoogleTest executable; every test case runs as its own CTest test (and process),
# so the process-wide run-state records start clean in each.  Every test executable links
# the shared test helpers (tracking/core/tests/support).  A parameterised case is named
# by its suite's name generator alone, never by the printed bytes of its parameter, so
# that names stay the same from build to build (`ctest -R` by name).  With TIMEOUT every
# case of the executable fails when it runs longer (tests that guard against hangs).
function(kvora_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE kvora_test_support kvora_tracking GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    KVORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KVORA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  set(properties ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${properties})
endfunction()

# Called once after every test is known: a test of the test list itself, which fails when
# a test name carries the printed bytes of a parameter (they change from build to build)
# or an index instead of a case name.
function(kvora_check_test_names)
  add_test(NAME TestNames.AreStableBetweenBuilds
    COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${CMAKE_BINARY_DIR} -N)
  set_tests_properties(TestNames.AreStableBetweenBuilds PROPERTIES
    FAIL_REGULAR_EXPRESSION "GetParam|-byte object|Test +#[0-9]+: [^\n]*/[0-9]+\n"
    PASS_REGULAR_EXPRESSION "Total Tests: [1-9]")
endfunction()

# ---------------------------------------------------------------------------------------
# Viewers

# kvora_find_pgplot(): the PGPLOT API of giza (header cpgplot.h, libraries cpgplot, pgplot
# and giza) as the imported target Kvora::pgplot.
function(kvora_find_pgplot)
  find_path(KVORA_CPGPLOT_INCLUDE cpgplot.h)
  find_library(KVORA_CPGPLOT_LIB cpgplot)
  find_library(KVORA_PGPLOT_LIB pgplot)
  find_library(KVORA_GIZA_LIB giza)
  if(NOT KVORA_CPGPLOT_INCLUDE OR NOT KVORA_CPGPLOT_LIB OR NOT KVORA_PGPLOT_LIB OR NOT KVORA_GIZA_LIB)
    message(FATAL_ERROR "The viewers need the PGPLOT API of giza (Debian giza-dev); "
                        "install it (./kvora.sh does) or configure with -DKVORA_VIEWERS=OFF")
  endif()
  add_library(Kvora::pgplot INTERFACE IMPORTED GLOBAL)
  target_include_directories(Kvora::pgplot INTERFACE ${KVORA_CPGPLOT_INCLUDE})
  target_link_libraries(Kvora::pgplot INTERFACE ${KVORA_CPGPLOT_LIB} ${KVORA_PGPLOT_LIB} ${KVORA_GIZA_LIB} m)
endfunction()

# kvora_viewer_library(<name> <sources...>)
# One static library for one viewer folder, named kvora_viewer_<name>; every viewer
# library builds on the toolkit, the tracking libraries and the PGPLOT API.
function(kvora_viewer_library name)
  add_library(kvora_viewer_${name} STATIC ${ARGN})
  target_include_directories(kvora_viewer_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(NOT name STREQUAL "toolkit")
    target_link_libraries(kvora_viewer_${name} PUBLIC kvora_viewer_toolkit)
  endif()
  target_link_libraries(kvora_viewer_${name} PUBLIC kvora_tracking Kvora::pgplot)
  if(KVORA_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()

# kvora_viewer_test(<name> SOURCES <files...> [LIBS <libs...>] [DISPLAY])
# A GoogleTest executable of a viewer folder, like kvora_test, that also links the
# viewer test helpers (viewers/toolkit/tests/support) and the given viewer libraries
# (default: the toolkit).  With DISPLAY every test case runs with a virtual X server
# of its own (cmake/with_xvfb.sh), for real windows, cursor clicks and pixel checks.
function(kvora_viewer_test name)
  cmake_parse_arguments(T "DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LIBS)
    set(T_LIBS kvora_viewer_toolkit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE kvora_viewer_test_support ${T_LIBS} kvora_test_support
                        kvora_tracking GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    KVORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KVORA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  set(props ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  if(T_DISPLAY)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/with_xvfb.sh)
    # Real windows wait for a busy machine: a click is repeated until it shows.
    list(APPEND props TIMEOUT 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${props})
endfunction()

# kvora_mpi_test(<name> SOURCES <files...> PROCESSES <counts...> [TIMEOUT <s>])
# A GoogleTest executable run under mpirun with all its cases together, once for every
# process count (tests <name>_np<count>).  Every run has a timeout, so that a deadlock
# fails the test instead of hanging; the default leaves room for seven processes on two
# cores that other work also uses (every collective then waits for a process to get a
# core: the runs take ten times as long as on an idle machine).  Needs KVORA_MPIRUN and KVORA_MPI_TEST_ENV
# (parallel/CMakeLists.txt): how the processes are started, and the same settings in the
# environment of the test.
function(kvora_mpi_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;PROCESSES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/parallel/tests/mpi_test_main.cpp)
  target_link_libraries(${name} PRIVATE kvora_test_support kvora_parallel GTest::gtest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    KVORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KVORA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  foreach(np IN LISTS T_PROCESSES)
    add_test(NAME ${name}_np${np} COMMAND ${KVORA_MPIRUN} -np ${np} $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_np${np} PROPERTIES TIMEOUT ${T_TIMEOUT} PROCESSORS ${np}
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;${KVORA_MPI_TEST_ENV}")
  endforeach()
endfunction()
