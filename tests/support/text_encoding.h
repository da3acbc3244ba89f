// Text in another character set, through the system's converter (glibc's iconv, Windows'
// MultiByteToWideChar): an opinion on the programs' code page 932 bytes that is independent of
// their own tables.
#pragma once

#include <optional>
#include <string>

// The text converted from one character set to another ("CP932", "UTF-8"; iconv names elsewhere);
// empty when the converter is missing or the text is not convertible.
std::optional<std::string> convert_text(const std::string& text, const char* from, const char* to);

// Expected texts of the tests are written in UTF-8; the programs write code page 932.
std::string cp932(const std::string& utf8);
