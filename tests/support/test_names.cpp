/*
 * Keeps only letters and digits, because GoogleTest rejects spaces in test names.
 */
#include "test_names.h"

#include <cctype>

std::string test_name(const char* description) {
    std::string name;
    for (const char* p = description; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    }
    return name;
}
