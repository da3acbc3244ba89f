// A file that records are appended to, each whole or not at all.
#pragma once

#include <cstddef>
#include <cstdio>

struct AppendFile {
    std::FILE* file;   // null when the name cannot be used
    int error;         // errno of an open that failed, else 0
    bool not_regular;  // the name is a FIFO, a device or the like: opened, then refused
};

// Opens name for appending with reading allowed, created if missing, as mode "a+" does, and
// unbuffered. Only a regular file is kept: in a FIFO or a device a record is swallowed or lost,
// and none can be cut back. The file never takes a standard descriptor (0, 1 or 2) that was
// closed at start: what the program prints or reads there must not reach the file.
AppendFile open_append_file(const char* name);

struct AppendResult {
    bool whole;
    std::size_t taken;  // bytes the write took; fewer than asked are cut back again
    int error;          // errno of a write that failed outright, else 0
    int undo_error;     // errno when a short write could not be cut back, else 0
};

// Appends the bytes in one write, so that records of programs sharing the file never interleave.
// A write that comes up short is undone: the file is cut back to its length before the bytes.
// Write and cut-back hold the file's lock (flock on POSIX systems, a byte-range lock on Windows),
// which every run appending through here takes in turn, so that no other run's record can follow
// a short write and be cut off. On Windows the file gets text line ends: each LF goes out as
// CR LF, and `taken` counts the caller's bytes that went out whole.
AppendResult append_whole(std::FILE* file, const char* bytes, std::size_t length);
