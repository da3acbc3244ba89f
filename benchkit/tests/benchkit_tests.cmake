# benchkit's tests live next to what they test, in <folder>/tests/; they share the programs' real
# outputs and the recorded runs in tests/data (made by data/capture.sh and data/compare/capture.sh).
#
# benchkit_gtest(NAME SOURCES... [RUNS_BENCHKIT] [BENCHKIT TARGET] [LABELS ...] [TIMEOUT S]
# [RESOURCE_LOCK R]): a GoogleTest executable on benchkit's libraries, its cases discovered at
# test time (a busy machine cannot fail the build); RUNS_BENCHKIT: it runs the benchkit
# executable of this build (or BENCHKIT, a test build of it).
function(benchkit_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RUNS_BENCHKIT" "TIMEOUT;RESOURCE_LOCK;BENCHKIT"
                        "SOURCES;LABELS")
  if(NOT arg_BENCHKIT)
    set(arg_BENCHKIT benchkit)
  endif()
  add_executable(${name} ${arg_SOURCES})
  string(JOIN "," kit_programs_listed ${KIT_PROGRAMS})  # the build's programs, for the tests
  target_link_libraries(${name} PRIVATE benchkit_matrix kit_warnings GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/benchkit/tests)
  target_compile_definitions(${name} PRIVATE
    BENCHKIT_EXE="$<TARGET_FILE:${arg_BENCHKIT}>"
    BENCHKIT_TEST_DATA="${PROJECT_SOURCE_DIR}/benchkit/tests/data"
    KIT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KIT_BUILD_DIR="${CMAKE_BINARY_DIR}"
    KIT_BUILD_TYPE="${CMAKE_BUILD_TYPE}"
    KIT_SANITIZED=$<BOOL:${KIT_SANITIZE}>
    KIT_PROGRAMS="${kit_programs_listed}")
  if(arg_RUNS_BENCHKIT)
    add_dependencies(${name} ${arg_BENCHKIT})
  endif()
  set(properties "")
  if(arg_LABELS)
    list(APPEND properties LABELS "${arg_LABELS}")
  endif()
  if(arg_TIMEOUT)
    list(APPEND properties TIMEOUT ${arg_TIMEOUT})
  endif()
  if(arg_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${arg_RESOURCE_LOCK})
  endif()
  if(properties)
    gtest_discover_tests(${name} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name})
  endif()
endfunction()
