// The output check at the end of a run, on a stream whose writes fail where a case says: a write
// lost anywhere in the run fails the check, also when the last flush goes through.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "standard_output.h"

namespace {

struct Device {
    std::vector<bool> failing;  // per write the stream makes: whether it fails
    std::size_t writes = 0;
    std::string received;
};

ssize_t device_write(void* cookie, const char* bytes, std::size_t size) {
    Device& device = *static_cast<Device*>(cookie);
    const std::size_t at = device.writes++;
    if (at < device.failing.size() && device.failing[at]) {
        errno = EIO;
        return -1;
    }
    device.received.append(bytes, size);
    return static_cast<ssize_t>(size);
}

TEST(OutputCheck, AnyLostWriteFailsTheRunWithItsReason) {
    struct Case {
        const char* what;
        std::vector<bool> failing;
        bool flush_between;  // the program flushes after its first line, as whetbench does
        bool written;
        std::string received;
        std::string err;
    };
    const std::string lost = "prog: standard output could not be written: ";
    const Case cases[] = {
        {"every write arrives", {}, true, true, "first\nsecond\n", ""},
        {"a write fails, the last flush goes through",
         {true},
         true,
         false,
         "second\n",
         lost + "write error\n"},
        {"the last flush fails",
         {false, true},
         true,
         false,
         "first\n",
         lost + "Input/output error\n"},
        {"the only write fails", {true}, false, false, "", lost + "Input/output error\n"},
    };
    for (const Case& c : cases) {
        // Before the stream exists: the capture flushes every open stream.
        testing::internal::CaptureStderr();
        Device device{c.failing, 0, ""};
        cookie_io_functions_t io{};
        io.write = device_write;
        std::FILE* out = fopencookie(&device, "w", io);
        ASSERT_NE(out, nullptr);
        std::fputs("first\n", out);
        if (c.flush_between) std::fflush(out);
        std::fputs("second\n", out);
        const bool written = output_written(out, "prog");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
        EXPECT_EQ(written, c.written) << c.what;
        EXPECT_EQ(device.received, c.received) << c.what;
        std::fclose(out);
    }
}

}  // namespace
