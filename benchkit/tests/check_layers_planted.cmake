# The layer check on a copy of benchkit's sources: the copy as it is passes, and each include
# planted in it alone makes the check fail and name the file and the layer it reaches.
# cmake -DLAYERS=layers.txt -DSOURCE_DIR=benchkit -DWORK=scratch -P check_layers_planted.cmake
cmake_minimum_required(VERSION 3.25)
set(copy ${WORK}/benchkit)
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE_DIR}/ DESTINATION ${copy} FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp"
     PATTERN "*.cpp" PATTERN "data" EXCLUDE)
set(failures "")

# The check on the copy: its exit status in `status`, what it said in `said`, its white space
# folded (CMake wraps an error's lines).
function(check_copy status said)
  execute_process(COMMAND ${CMAKE_COMMAND} -DLAYERS=${LAYERS} -DSOURCE_DIR=${copy}
                          -P ${SOURCE_DIR}/check_layers.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${status} ${result} PARENT_SCOPE)
  string(REGEX REPLACE "[ \t\n]+" " " folded "${out}${err}")
  set(${said} "${folded}" PARENT_SCOPE)
endfunction()

check_copy(status said)
if(NOT status EQUAL 0)
  list(APPEND failures "the unchanged copy fails the check:\n${said}")
endif()

# FILE|TEXT|LAYER: TEXT planted as a new FILE of the copy; the check must name it as LAYER's
# include of the layer the text reaches for. The copy as it is passes with compare's tests that
# start benchkit including process/; a compare test that does not start it may not.
set(tab "\t")
set(cases
    "stats/planted_spaces.h|#  include \"run/run.h\"|stats includes run"
    "stats/planted_tab.cpp|#${tab}include${tab}\"compare/compare.h\"|stats includes compare"
    "util/planted_indented.h|  #include \"history/history.h\"|util includes history"
    "compare/page/planted.h|#include \"run/run.h\"|compare includes run"
    "report/deeper/still/planted.h|#include \"matrix/matrix.h\"|report includes matrix"
    "programs/tests/planted_gtest.cpp|#include \"run/run_evidence.h\"|programs includes run"
    "stats/tests/planted_gtest.cpp|#include \"process/process.h\"|stats includes process"
    "compare/tests/planted_gtest.cpp|#include \"process/process.h\"|compare includes process"
    "tests/planted_fixture.h|#include \"compare/compare.h\"|tests includes compare")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 text)
  list(GET parts 2 expected)
  file(WRITE ${copy}/${file} "// planted\n${text}\n")
  check_copy(status said)
  file(REMOVE ${copy}/${file})
  string(FIND "${said}" "${file}: ${expected}, which it does not use" at)
  if(status EQUAL 0 OR at EQUAL -1)
    list(APPEND failures "${file} (${text}): status ${status}, and not \"${file}: ${expected}\":\n${said}")
  endif()
endforeach()

# A test executable of stats' tests that links run's library, in a copy of the table.
file(READ ${LAYERS} table)
file(WRITE ${WORK}/layers.txt "${table}links:planted_gtest:stats:FALSE:stats,run\n")
set(LAYERS ${WORK}/layers.txt)
check_copy(status said)
if(status EQUAL 0 OR NOT said MATCHES "planted_gtest, of stats's tests, links benchkit_run")
  list(APPEND failures "a stats test linking benchkit_run passes: ${said}")
endif()

file(REMOVE_RECURSE ${WORK})
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "the layer check fails on every planted include and passes the copy as it is")
