// Expected texts of the tests are written in UTF-8; the programs write code page 932, which
// glibc's converter gives independently of the program's own tables.
#pragma once

#include <string>

std::string cp932(const std::string& utf8);
