# Writes a C++ header that holds the page's script and style as string constants, so that the
# page benchkit writes loads nothing while the files stay plain JavaScript and CSS.
#   cmake -DOUTPUT=page_assets.h -DSCRIPT=compare.js -DSTYLE=compare.css -DCOPIES_SCRIPT=copies.js -DFLEET_SCRIPT=fleet.js -P embed.cmake
set(delimiter "benchkit_page")
set(text "// Made by benchkit/page/embed.cmake from compare.js, compare.css, copies.js and fleet.js; edit those.\n#pragma once\n\nnamespace benchkit {\n")
foreach(pair "page_script;${SCRIPT}" "page_style;${STYLE}" "copies_script;${COPIES_SCRIPT}" "fleet_script;${FLEET_SCRIPT}")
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
