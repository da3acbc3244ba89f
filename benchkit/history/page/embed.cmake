# Writes a C++ header that holds the history page's script and style as string constants, so
# that the page loads nothing while the files stay plain JavaScript and CSS.
#   cmake -DOUTPUT=history_page_assets.h -DSCRIPT=history.js -DSTYLE=history.css -P embed.cmake
set(delimiter "history_page")
set(text "// Made by benchkit/history/page/embed.cmake from history.js and history.css; edit those.\n#pragma once\n\nnamespace benchkit {\n")
foreach(pair "history_page_script;${SCRIPT}" "history_page_style;${STYLE}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ "${file}" content)
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw string's closing sequence )${delimiter}\"")
  endif()
  string(APPEND text "inline constexpr const char* ${name} = R\"${delimiter}(${content})${delimiter}\";\n")
endforeach()
string(APPEND text "\n}  // namespace benchkit\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
