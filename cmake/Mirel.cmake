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

# mirel_area(<target> <source folder> [FOLDERS subfolders...] [DEPS targets...] [PUBLIC_LIBS libs...] [PRIVATE_LIBS libs...])
# FOLDERS: capability subfolders of the source folder whose sources join the library.
# One library per area, built from every .cpp of its source folder: static, or
# shared with MIREL_SHARED_LIBS (the test build, so that its few hundred test
# programs do not each carry a copy of every library they use).
# Areas are added lowest first, so every area named in DEPS must be defined
# already: one that is not lies above this one, and the edge would point up
# (a lower library reaches a higher one through an interface it owns instead).
function(mirel_area target folder)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  foreach(dep ${ARG_DEPS})
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "mirel_area: ${target} depends on ${dep}, which is not defined before it: "
        "${dep} is above ${target} or not an area (areas are added lowest first; an upward edge or a cycle)")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY MIREL_AREAS ${target})
  set_property(GLOBAL PROPERTY MIREL_AREA_FOLDER_${target} ${folder})
  mirel_glob_sources(sources ${folder} ${ARG_FOLDERS})
  if(NOT sources)
    # An area whose sources are not written yet still offers its headers.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${MIREL_INCLUDE_DIRS})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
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
    target_link_libraries(${target} INTERFACE ${ARG_PRIVATE_LIBS})
  endif()
endfunction()

# mirel_write_area_map(<file>)
# Writes one line per area, lowest first: the target, its source folder
# relative to the source tree, and the areas it links (its DEPS and any
# target_link_libraries() added later), for the include check
# (tests/Layering). Fails when an area links one defined after it.
function(mirel_write_area_map file)
  get_property(areas GLOBAL PROPERTY MIREL_AREAS)
  set(text "")
  set(defined "")
  foreach(area ${areas})
    get_target_property(type ${area} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${area} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${area} LINK_LIBRARIES)
    endif()
    set(deps "")
    foreach(link ${links})
      if(link IN_LIST areas)
        if(NOT link IN_LIST defined)
          message(FATAL_ERROR "mirel_write_area_map: ${area} links ${link}, which is defined after it "
            "(areas are added lowest first; an upward edge or a cycle)")
        endif()
        list(APPEND deps ${link})
      endif()
    endforeach()
    list(APPEND defined ${area})
    get_property(folder GLOBAL PROPERTY MIREL_AREA_FOLDER_${area})
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
    list(JOIN deps " " deps)
    string(APPEND text "${area}\t${folder}\t${deps}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}")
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
    # TIMEOUT: a test that hangs fails in ten minutes instead of holding the run.
    set_tests_properties(${name} PROPERTIES TIMEOUT 600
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
