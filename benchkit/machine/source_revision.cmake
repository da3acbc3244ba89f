# Writes the source revision of the tree benchkit is built from into a header, on every build,
# touching it only when the revision or the tree's changed state moved.
#   cmake -DSOURCE_DIR=... -DOUTPUT=source_revision.h -P source_revision.cmake
set(revision "unknown")
set(dirty "false")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse HEAD
                  OUTPUT_VARIABLE head RESULT_VARIABLE head_status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(head_status EQUAL 0 AND head)
    set(revision "${head}")
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes RESULT_VARIABLE status_status ERROR_QUIET)
    if(NOT status_status EQUAL 0 OR changes)
      set(dirty "true")
    endif()
  endif()
endif()
file(WRITE "${OUTPUT}.new"
     "// Made by benchkit/source_revision.cmake at build time.\n#pragma once\n\n"
     "#define BENCHKIT_SOURCE_REVISION \"${revision}\"\n"
     "#define BENCHKIT_SOURCE_DIRTY ${dirty}\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
