# benchkit's tests live next to what they test, in <folder>/tests/; they share the programs' real
# outputs and the recorded runs in tests/data (made by data/capture.sh and data/compare/capture.sh)
# and the fixtures here (scratch_folder.h, run_benchkit.h, chromium_page.h).
#
# benchkit_gtest(NAME SOURCES... [RUNS_BENCHKIT] [BENCHKIT TARGET] [LAYER L] [LABELS ...]
# [TIMEOUT S] [RESOURCE_LOCK R]): a GoogleTest executable of the folder's tests, its cases
# discovered at test time (a busy machine cannot fail the build). It links the folder's own layer,
# benchkit_<folder> (or LAYER, for tests outside benchkit's folders), and so reaches only what that
# layer may use: a test that calls into another layer fails to link, as the layer's code would,
# and the layer check reads its includes as the layer's. RUNS_BENCHKIT: it starts the benchkit
# executable of this build (BENCHKIT_EXE, built first; or BENCHKIT, a test build of it) through
# run_benchkit.h, whose process layer it links for that.
function(benchkit_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RUNS_BENCHKIT" "TIMEOUT;RESOURCE_LOCK;BENCHKIT;LAYER"
                        "SOURCES;LABELS")
  if(NOT arg_BENCHKIT)
    set(arg_BENCHKIT benchkit)
  endif()
  if(arg_LAYER)
    set(layer ${arg_LAYER})
  else()
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
    get_filename_component(layer ${folder} NAME)
  endif()
  add_executable(${name} ${arg_SOURCES})
  string(JOIN "," kit_programs_listed ${KIT_PROGRAMS})  # the build's programs, for the tests
  target_link_libraries(${name} PRIVATE benchkit_${layer} kit_warnings GTest::gtest_main)
  set_target_properties(${name} PROPERTIES BENCHKIT_TEST_LAYER ${layer}
                                           BENCHKIT_RUNS_BENCHKIT "${arg_RUNS_BENCHKIT}")
  set_property(GLOBAL APPEND PROPERTY BENCHKIT_TESTS ${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/benchkit/tests)
  target_compile_definitions(${name} PRIVATE
    BENCHKIT_TEST_DATA="${PROJECT_SOURCE_DIR}/benchkit/tests/data"
    KIT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KIT_BUILD_DIR="${CMAKE_BINARY_DIR}"
    KIT_BUILD_TYPE="${CMAKE_BUILD_TYPE}"
    KIT_SANITIZED=$<BOOL:${KIT_SANITIZE}>
    KIT_PROGRAMS="${kit_programs_listed}")
  if(arg_RUNS_BENCHKIT)
    add_dependencies(${name} ${arg_BENCHKIT})
    target_link_libraries(${name} PRIVATE benchkit_process)
    target_compile_definitions(${name} PRIVATE BENCHKIT_EXE="$<TARGET_FILE:${arg_BENCHKIT}>")
    foreach(source IN LISTS arg_SOURCES)
      file(RELATIVE_PATH launcher ${PROJECT_SOURCE_DIR}/benchkit
           ${CMAKE_CURRENT_SOURCE_DIR}/${source})
      set_property(GLOBAL APPEND PROPERTY BENCHKIT_TEST_LAUNCHERS ${launcher})
    endforeach()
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

# The shared fixtures here are read by the layer check as a layer of their own: they may start
# processes and use the utilities, nothing above.
benchkit_record_layer(tests USES process util)
