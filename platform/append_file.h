// A file that records are appended to, each whole or not at all.
#pragma once

#include <cstddef>
#include <cstdio>

// Opens name with mode "a+" (appending, reading allowed, created if missing), unbuffered. The
// file never takes a standard descriptor (0, 1 or 2) that was closed at start: what the program
// prints or reads there must not reach the file.
std::FILE* open_append_file(const char* name);

struct AppendResult {
    bool whole;
    std::size_t taken;  // bytes the write took; fewer than asked are cut back again
    int error;          // errno of a write that failed outright, else 0
    int undo_error;     // errno when a short write could not be cut back, else 0
};

// Appends the bytes in one write, so that records of programs sharing the file never interleave.
// A write that comes up short is undone: the file is cut back to its length before the bytes.
AppendResult append_whole(std::FILE* file, const char* bytes, std::size_t length);
