# Writes a C++ header that holds a page's script and style as string constants, so that the
# page benchkit writes loads nothing while the files stay plain JavaScript and CSS.
#   cmake -DOUTPUT=page_assets.h "-DASSETS=page_script=compare.js|page_style=compare.css"
#         -P embed_assets.cmake
set(delimiter "benchkit_page")
string(REPLACE "|" ";" assets "${ASSETS}")
set(sources "")
foreach(asset ${assets})
  string(REGEX REPLACE "=.*" "" name "${asset}")
  string(REGEX REPLACE "^[^=]*=" "" file "${asset}")
  get_filename_component(base "${file}" NAME)
  list(APPEND sources "${base}")
  file(READ "${file}" content)
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw string's closing sequence )${delimiter}\"")
  endif()
  string(APPEND constants
         "inline constexpr const char* ${name} = R\"${delimiter}(${content})${delimiter}\";\n")
endforeach()
list(JOIN sources ", " sources)
set(text "// Made by cmake/embed_assets.cmake from ${sources}; edit those.\n#pragma once\n\n")
string(APPEND text "namespace benchkit {\n${constants}\n}  // namespace benchkit\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
