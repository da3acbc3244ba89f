// A failed check of a program's own evidence: it names the program, the check and a reason a
// person can act on. Each program's checks are in its own file.
#pragma once

#include <string>
#include <vector>

namespace benchkit {

struct Failure {
    std::string program;
    int repetition = 1;
    std::string check;  // see the table in README.md: exit_status, format, should_be, ...
    std::string reason;
    int copies = 0;  // with --copies: the count that ran, and which copy failed (from 1)
    int copy = 0;
};

}  // namespace benchkit
