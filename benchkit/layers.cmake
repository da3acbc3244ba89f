# benchkit's folders as layers. benchkit_layer(NAME USES LOWER...) makes the library benchkit_NAME
# of the folder NAME/ and links it to the layers it may use; benchkit_layer_checks() then adds
# two guards of that direction:
# - a library per layer, linked from that layer's code and what it USES alone with
#   --no-undefined, so that a call into a layer it does not list fails to link (not in sanitizer
#   builds, whose runtime the link leaves undefined);
# - the test benchkit_layers, which fails on an include of a folder the layer does not USE, in
#   any file below the layer's folder (its tests and other subfolders too), and on a cycle among
#   the layers; benchkit_layers_planted sees it fail on includes planted in a copy of the tree.
# Call it after the tests are added: their sources that start benchkit may use the process layer.

function(benchkit_record_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
  set_property(GLOBAL APPEND PROPERTY BENCHKIT_LAYERS ${name})
  set_property(GLOBAL PROPERTY BENCHKIT_LAYER_USES_${name} "${arg_USES}")
endfunction()

function(benchkit_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  add_library(benchkit_${name} STATIC ${sources})
  target_include_directories(benchkit_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(benchkit_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(benchkit_${name} PRIVATE kit_warnings)
  foreach(lower IN LISTS arg_USES)
    target_link_libraries(benchkit_${name} PUBLIC benchkit_${lower})
  endforeach()
  benchkit_record_layer(${name} USES ${arg_USES})
endfunction()

function(benchkit_layer_checks)
  get_property(layers GLOBAL PROPERTY BENCHKIT_LAYERS)
  set(table "")
  set(empty_source ${CMAKE_CURRENT_BINARY_DIR}/layer_link_check.cpp)
  file(WRITE ${empty_source} "// The link check's libraries hold nothing of their own.\n")
  foreach(name IN LISTS layers)
    get_property(uses GLOBAL PROPERTY BENCHKIT_LAYER_USES_${name})
    string(APPEND table "${name}:${uses}\n")
    if(TARGET benchkit_${name} AND NOT KIT_SANITIZE)
      add_library(benchkit_${name}_link_check SHARED ${empty_source})
      target_link_libraries(benchkit_${name}_link_check PRIVATE
                            "$<LINK_LIBRARY:WHOLE_ARCHIVE,benchkit_${name}>")
      target_link_options(benchkit_${name}_link_check PRIVATE LINKER:--no-undefined)
      set_target_properties(benchkit_${name}_link_check PROPERTIES LINKER_LANGUAGE CXX)
    endif()
  endforeach()
  # Each test executable and the layers it links, read once the folders have added their own.
  get_property(tests GLOBAL PROPERTY BENCHKIT_TESTS)
  foreach(test IN LISTS tests)
    get_target_property(layer ${test} BENCHKIT_TEST_LAYER)
    get_target_property(runs ${test} BENCHKIT_RUNS_BENCHKIT)
    get_target_property(libraries ${test} LINK_LIBRARIES)
    set(linked "")
    foreach(library IN LISTS libraries)
      if(library MATCHES "^benchkit_([a-z_]+)$")
        list(APPEND linked ${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(JOIN linked "," linked)
    string(APPEND table "links:${test}:${layer}:${runs}:${linked}\n")
  endforeach()
  get_property(launchers GLOBAL PROPERTY BENCHKIT_TEST_LAUNCHERS)
  foreach(launcher IN LISTS launchers)
    string(APPEND table "launches:${launcher}\n")
  endforeach()
  set(table_file ${CMAKE_CURRENT_BINARY_DIR}/layers.txt)
  file(WRITE ${table_file} "${table}")
  if(BUILD_TESTING)
    add_test(NAME benchkit_layers
             COMMAND ${CMAKE_COMMAND} -DLAYERS=${table_file} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/check_layers.cmake)
    add_test(NAME benchkit_layers_planted
             COMMAND ${CMAKE_COMMAND} -DLAYERS=${table_file} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/layers_planted
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_layers_planted.cmake)
    set_tests_properties(benchkit_layers benchkit_layers_planted PROPERTIES LABELS "benchkit")
  endif()
endfunction()
