// The results file "Whets.txt": the machine details asked for in the interactive mode, the
// record appended after the measured run, and the closing text.
#pragma once

#include <cstddef>
#include <cstdio>

#include "append_file.h"

inline constexpr int detail_count = 9;
inline constexpr int detail_size = 80;  // 79 characters and the terminating NUL

// Month (1 to 12) and year of the run, set by what_date.
extern char this_month;
extern int this_year;

// Opens "Whets.txt" in the current directory for appending; no file when it cannot be opened
// or is not a regular file.
AppendFile open_results_file();

// Why the results file could not be opened, on standard error.
void print_why_not_opened(const AppendFile& opened);

// Start values: field 0 (the e-mail address) a single blank, the others empty.
void clear_details(char details[][detail_size]);

// Reads one reply line into field: at most 79 characters are kept and the rest of the line is
// discarded, so that it cannot answer the next prompt; a CR before the line feed is part of the
// line break. At end of input the field keeps its value.
void read_reply(char* field, std::FILE* in);

// Prints the introduction and the nine prompts, reading each reply from in.
void ask_details(char details[][detail_size], std::FILE* in);

// Takes month and year from the local date.
void what_date();

// Formats the whole record into buffer; returns its length, or 0 when it does not fit.
std::size_t format_record(char* buffer, std::size_t size, const char details[][detail_size]);

// Appends the record in one write and closes the file; a write that comes up short is undone, so
// the record is whole or absent. On failure prints the reason on standard error and returns false.
bool append_record_and_close(std::FILE* file, const char* record, std::size_t length);

void print_closing_text(int interactive);

// Everything after the console report: questions (interactive mode), record, closing text.
// Returns false when the record could not be written.
bool write_results(std::FILE* file, int interactive, char details[][detail_size]);
