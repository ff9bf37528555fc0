# With MIREL_PCH, the standard and project headers nearly every source
# includes (value types, serialization, data sources) are compiled once per
# area library, and once per test folder with GoogleTest.
set(mirel_pch_headers <functional> <map> <memory> <string> <vector>)
foreach(header Core/TypeDesc.h Core/String.h Core/Referenced.h Core/Functor.h Core/Function.h Core/Types.h
               Core/UtcTime.h Core/Variant.h Core/ServiceProvider.h Serialization/Serializator.h
               Serialization/MemberFinder.h DataProvider/DataSource.h DataProvider/SceneDataProvider.h
               DataProvider/Future.h)
  list(APPEND mirel_pch_headers ${CMAKE_SOURCE_DIR}/Tamarind/Include/${header})
endforeach()

# mirel_glob_sources(<var> <folder> [subfolders...]): the .cpp files of the
# folder and of the named subfolders.
function(mirel_glob_sources var folder)
  set(patterns ${folder}/*.cpp)
  foreach(sub ${ARGN})
    list(APPEND patterns ${folder}/${sub}/*.cpp)
  endforeach()
  file(GLOB found CONFIGURE_DEPENDS ${patterns})
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# mirel_area(<target> <source folder> [FOLDERS subfolders...] [DEPS targets...] [BACK_DEPS targets...] [PUBLIC_LIBS libs...])
# FOLDERS: capability subfolders of the source folder whose sources join the library.
# BACK_DEPS: areas that also depend on this one. A shared library takes them
# on its interface only, left for the program to load (shared libraries may
# not form a cycle).
# One library per area, built from every .cpp of its source folder: static, or
# shared with MIREL_SHARED_LIBS (the test build, so that its few hundred test
# programs do not each carry a copy of every library they use).
function(mirel_area target folder)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS;BACK_DEPS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  mirel_glob_sources(sources ${folder} ${ARG_FOLDERS})
  if(NOT sources)
    # An area whose sources are not written yet still offers its headers.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${MIREL_INCLUDE_DIRS})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_BACK_DEPS} ${ARG_PUBLIC_LIBS})
    return()
  endif()
  if(MIREL_SHARED_LIBS)
    add_library(${target} SHARED ${sources})
  else()
    add_library(${target} STATIC ${sources})
  endif()
  target_include_directories(${target} PUBLIC ${MIREL_INCLUDE_DIRS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(MIREL_PCH)
    target_precompile_headers(${target} PRIVATE ${mirel_pch_headers})
  endif()
  if(MIREL_SHARED_LIBS)
    # Programs link the private libraries too, as they do with a static library.
    target_link_libraries(${target} INTERFACE ${ARG_BACK_DEPS} ${ARG_PRIVATE_LIBS})
  else()
    target_link_libraries(${target} PUBLIC ${ARG_BACK_DEPS})
  endif()
endfunction()

# mirel_tests(<area> <folder> [FOLDERS subfolders...] DEPS targets...)
# One GoogleTest program per test file (test_<area>_<file>), each registered
# with CTest; the subfolders' programs share the folder's precompiled header.
function(mirel_tests area folder)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  mirel_glob_sources(sources ${folder} ${ARG_FOLDERS})
  set(pch_owner "")
  foreach(source ${sources})
    get_filename_component(stem ${source} NAME_WE)
    set(name test_${area}_${stem})
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE ${MIREL_TEST_COMPILE_OPTIONS})
    # One precompiled header per folder, shared by its programs; -pthread
    # everywhere, as some programs get it from their libraries and a shared
    # header needs one set of flags.
    if(MIREL_PCH)
      target_compile_options(${name} PRIVATE -pthread)
      if(pch_owner)
        target_precompile_headers(${name} REUSE_FROM ${pch_owner})
      else()
        target_precompile_headers(${name} PRIVATE
          <gtest/gtest.h> <gmock/gmock.h> ${mirel_pch_headers})
        set(pch_owner ${name})
      endif()
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    # LP_NUM_THREADS=0: Mesa's software rasterizer draws on the calling thread, so
    # GL tests run alike on any number of cores (with four rasterizer threads the
    # leak checker's exit scan crashes on their thread-local storage).
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "MIREL_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LP_NUM_THREADS=0;MESA_SHADER_CACHE_DISABLE=true")
  endforeach()
endfunction()

# mirel_bench(<name> <source> DEPS targets...)
function(mirel_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  # bench_all builds every benchmark program and nothing else.
  if(NOT TARGET bench_all)
    add_custom_target(bench_all)
  endif()
  add_dependencies(bench_all ${name})
endfunction()
