# Reads the layer table and fails on an include of another layer's folder that the including file
# may not use, and on a cycle among the layers' USES. Rows of the table: NAME:USES, a layer and
# the layers it uses; launches:FILE, a test source (relative to SOURCE_DIR) that starts the
# benchkit executable and so may also use the process layer that starts it; links:TEST:LAYER:
# RUNS_BENCHKIT:LINKED, a test executable of LAYER's tests, whether it starts benchkit, and the
# layers it links, which must be LAYER's own and what it uses (and process where it starts
# benchkit). Every .h, .hpp and
# .cpp below a layer's folder is the layer's: its tests and other subfolders (compare/page/) too.
# An include is any preprocessor line naming "folder/...": "#include", "# include", "#\tinclude"
# and indented ones alike.
# cmake -DLAYERS=layers.txt -DSOURCE_DIR=benchkit -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${LAYERS} rows)
set(layers "")
set(launchers "")
set(test_links "")
foreach(row IN LISTS rows)
  if(row MATCHES "^launches:(.+)$")
    list(APPEND launchers ${CMAKE_MATCH_1})
    continue()
  endif()
  if(row MATCHES "^links:")
    list(APPEND test_links "${row}")
    continue()
  endif()
  string(REGEX MATCH "^([a-z_]+):(.*)$" _ "${row}")
  list(APPEND layers ${CMAKE_MATCH_1})
  set(uses_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

# What each layer reaches: its USES and theirs.
foreach(layer IN LISTS layers)
  set(reach_${layer} "")
  set(todo ${uses_${layer}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST reach_${layer})
      list(APPEND reach_${layer} ${next})
      list(APPEND todo ${uses_${next}})
    endif()
  endwhile()
endforeach()

set(include_line "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/")
set(errors "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.hpp
                          ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
    set(may ${reach_${layer}})
    if(where IN_LIST launchers)
      list(APPEND may process)
    endif()
    file(STRINGS ${file} includes REGEX "${include_line}")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "${include_line}" _ "${line}")
      set(folder ${CMAKE_MATCH_1})
      if(folder STREQUAL layer OR NOT folder IN_LIST layers)
        continue()
      endif()
      if(NOT folder IN_LIST may)
        list(APPEND errors "${where}: ${layer} includes ${folder}, which it does not use")
      endif()
    endforeach()
  endforeach()
endforeach()

# A test executable linking a layer its folder may not use.
foreach(row IN LISTS test_links)
  string(REGEX MATCH "^links:([^:]+):([a-z_]+):([^:]*):(.*)$" _ "${row}")
  set(test ${CMAKE_MATCH_1})
  set(layer ${CMAKE_MATCH_2})
  set(may ${layer} ${reach_${layer}})
  if(CMAKE_MATCH_3)
    list(APPEND may process)
  endif()
  string(REPLACE "," ";" linked "${CMAKE_MATCH_4}")
  foreach(other IN LISTS linked)
    if(NOT other IN_LIST may)
      list(APPEND errors "${test}, of ${layer}'s tests, links benchkit_${other}, which ${layer} does not use")
    endif()
  endforeach()
endforeach()

# A cycle: a layer that reaches itself.
foreach(layer IN LISTS layers)
  if(layer IN_LIST reach_${layer})
    list(APPEND errors "${layer} depends on itself through the layers it uses")
  endif()
endforeach()

if(errors)
  list(JOIN errors "\n" text)
  message(FATAL_ERROR "benchkit's layers do not depend one way:\n${text}")
endif()
list(LENGTH layers count)
message(STATUS "benchkit layers: ${count} checked, dependencies run one way")
