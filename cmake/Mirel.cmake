# mirel_area(<target> <source folder> [DEPS targets...] [PUBLIC_LIBS libs...])
# One static library per area, built from every .cpp of its source folder.
function(mirel_area target folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    # An area whose sources are not written yet still offers its headers.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${MIREL_INCLUDE_DIRS})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${MIREL_INCLUDE_DIRS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# mirel_tests(<area> <folder> DEPS targets...)
# One GoogleTest program per test file (test_<area>_<file>), each registered with CTest.
function(mirel_tests area folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  foreach(source ${sources})
    get_filename_component(stem ${source} NAME_WE)
    set(name test_${area}_${stem})
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    # LP_NUM_THREADS=0: Mesa's software rasterizer draws on the calling thread, so
    # GL tests run alike on any number of cores (with four rasterizer threads the
    # leak checker's exit scan crashes on their thread-local storage).
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "MIREL_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LP_NUM_THREADS=0")
  endforeach()
endfunction()

# mirel_bench(<name> <source> DEPS targets...)
function(mirel_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
endfunction()
