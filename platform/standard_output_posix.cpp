// A write past a file-size limit fails with EFBIG, like any other lost write, instead of the
// signal ending the program without a word.
#include <csignal>

namespace {

// Before main, so that no write of the program can meet the signal's default action.
[[gnu::constructor]] void fail_writes_past_file_size_limit() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace
