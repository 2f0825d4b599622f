# brask_module(NAME SOURCES a.cpp ... LINKS brask_x dep_y ...)
#   A static library brask_NAME; its headers are included as "NAME/file.hpp" from src/.
#   With GLOB instead of SOURCES, every .cpp file of the calling folder is a source, so several
#   people can add files to one module without touching its CMakeLists.txt.
function(brask_module name)
  cmake_parse_arguments(M "GLOB" "" "SOURCES;LINKS" ${ARGN})
  if(M_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(SORT globbed)
    list(APPEND M_SOURCES ${globbed})
  endif()
  if(NOT M_SOURCES)
    # A module whose sources are still to come, or one of headers only.
    add_library(brask_${name} INTERFACE)
    target_include_directories(brask_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(brask_${name} INTERFACE ${M_LINKS})
    return()
  endif()
  add_library(brask_${name} STATIC ${M_SOURCES})
  target_include_directories(brask_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(brask_${name} PUBLIC ${M_LINKS})
endfunction()

# brask_test(NAME SOURCES ... LINKS ...): a GoogleTest binary whose tests ctest lists one by one.
function(brask_test name)
  if(NOT BRASK_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE BRASK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # A test's own code gains nothing from the optimiser but costs it twice the compile time; the code
  # under test keeps its tree's level.
  if(BRASK_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  # Listing a sanitised binary's tests takes far beyond CMake's 5 s default when every core is busy.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 600
    PROPERTIES ENVIRONMENT "BRASK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# brask_fuzz(NAME SOURCES ... LINKS ...): a libFuzzer target, built only in a BRASK_FUZZ tree.
function(brask_fuzz name)
  if(NOT BRASK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${F_LINKS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  add_dependencies(brask_fuzzers ${name})
endfunction()

# brask_bench(NAME SOURCES ... LINKS ...): a Google Benchmark binary under build/bench/.
function(brask_bench name)
  if(NOT BRASK_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${B_LINKS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# brask_tool(NAME SOURCES ... LINKS ...): a developer tool under build/tools/.
function(brask_tool name)
  if(NOT BRASK_APP)
    return()
  endif()
  cmake_parse_arguments(X "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${X_SOURCES})
  target_link_libraries(${name} PRIVATE ${X_LINKS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
endfunction()
