/*
 * Builds the text record of a benchmark run and appends it to the results file. write_results
 * drives the work: it asks for the details if the run is interactive, sets the date, formats the
 * record into one buffer and hands it to append_record_and_close. The date and the measured
 * figures reach format_record through globals, so the measurements must be finished and what_date
 * called before it. The file stays untouched until the complete record is ready, and write_results
 * closes it on success and failure alike.
 */
#include "results_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "append_file.h"
#include "whetbench_driver.h"
#include "whetbench_settings.h"
#include "whetstone_recorder.h"

char this_month;
int this_year;

namespace {

constexpr const char* results_file_name = "Whets.txt";

// Room for the longest record: nine full details, the labels of the build and nine figures.
constexpr std::size_t record_capacity = 16384;
// One buffer serves every call of write_results, so calls must not overlap.
char record_text[record_capacity];

struct Prompt {
    // Index into the details array, which differs from the order of asking.
    int field;
    const char* text;
};

// Asked in this order: the e-mail address (field 0) comes last.
constexpr Prompt prompts[detail_count] = {
    {1, "PC Supplier/model     ? "}, {2, "CPU chip              ? "},
    {3, "Clock MHz             ? "}, {4, "Cache size            ? "},
    {5, "Chipset & H/W options ? "}, {6, "OS/DOS version        ? "},
    {7, "Your name             ? "}, {8, "Company/Location      ? "},
    {0, "E-mail address        ? "},
};

// Appends formatted text at *length; a record that does not fit marks itself as too long.
void append(char* buffer, std::size_t size, std::size_t* length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void append(char* buffer, std::size_t size, std::size_t* length, const char* format, ...) {
    // Once a piece has not fitted, later ones are skipped, so the record cannot go on with a gap
    // in it.
    if (*length >= size) return;
    std::va_list args;
    va_start(args, format);
    // vsnprintf returns the length the text needs, not what it stored. With size 10 and 8 bytes
    // used, "abc" stores one character and a NUL, and the length becomes 11, which marks the
    // overflow. A total of exactly 10 is too long as well, since the NUL needs the last byte.
    const int written = std::vsnprintf(buffer + *length, size - *length, format, args);
    va_end(args);
    *length = (written < 0) ? size : *length + static_cast<std::size_t>(written);
}

double figure(float value) { return static_cast<double>(value); }

}  // namespace

AppendFile open_results_file() {
    // Unbuffered, and the record goes out in one write of the appending descriptor: records of
    // runs that share the file never interleave.
    return open_append_file(results_file_name);
}

void print_why_not_opened(const AppendFile& opened) {
    std::fprintf(stderr, "whetbench: %s could not be opened: %s\n", results_file_name,
                 opened.not_regular ? "not a regular file" : std::strerror(opened.error));
}

// Must run before the details are first used: format_record prints them as strings even when no
// questions were asked, and a reply that meets the end of input leaves its field as set here.
void clear_details(char details[][detail_size]) {
    std::strcpy(details[0], " ");
    for (int i = 1; i < detail_count; i++) details[i][0] = '\0';
}

void read_reply(char* field, std::FILE* in) {
    int c = std::fgetc(in);
    // End of input keeps the field's earlier text, while an empty line goes on and sets it to the
    // empty string.
    if (c == EOF) return;
    // Byte by byte up to the line break: a NUL inside a reply must not end the line early and
    // leave its rest to answer the next prompt.
    std::size_t length = 0;
    // Tells whether the latest character was stored. "386" with CR LF stores four characters and
    // drops the CR again; in an overlong reply the CR was never stored, and shortening would
    // remove a character of the reply itself.
    bool last_kept = false;
    int previous = EOF;
    for (; c != '\n' && c != EOF; previous = c, c = std::fgetc(in)) {
        // One byte stays free for the NUL. Characters beyond that are read and dropped, so they do
        // not answer the next prompt.
        last_kept = length < detail_size - 1;
        if (last_kept) field[length++] = static_cast<char>(c);
    }
    // A CR right before the LF is part of the line break (a reply file written on Windows).
    if (c == '\n' && previous == '\r' && last_kept) length--;
    field[length] = '\0';
}

void ask_details(char details[][detail_size], std::FILE* in) {
    std::printf("Enter the following which will be added with results to file WHETS.TXT\n");
    std::printf("When submitting a number of results you need only provide details once\n");
    std::printf("but a cross reference such as an abbreviated CPU type would be useful.\n");
    std::printf("You can kill (exit or close) the program now and no data will be added.\n\n");
    for (const Prompt& prompt : prompts) {
        std::printf("%s", prompt.text);
        // The prompt has no line break, so without the flush it could stay in the buffer while the
        // program waits for the reply.
        std::fflush(stdout);
        read_reply(details[prompt.field], in);
    }
}

// Sets the globals that format_record prints. If the local time is not available they keep their
// earlier values.
void what_date() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) return;
    // tm_mon counts from 0 and tm_year from 1900: 11 and 99 become 12 and 1999.
    this_month = static_cast<char>(local->tm_mon + 1);
    this_year = local->tm_year + 1900;
}

// Returns the record's length without its NUL, or 0 if it did not fit. The buffer then holds a cut
// record that must not be written.
std::size_t format_record(char* buffer, std::size_t size, const char details[][detail_size]) {
    std::size_t n = 0;
    append(buffer, size, &n,
           "----------------- ----------------------------- --------- --------- --------- "
           "--------- --------- --------- --------- --------- ---------\n");
    append(buffer, size, &n, "Whetstone %s  Precision Benchmark in C/C++\n\n", "Single");
    append(buffer, size, &n, "Month run         %d/%d\n", this_month, this_year);
    append(buffer, size, &n, "PC model          %s\n", details[1]);
    append(buffer, size, &n, "CPU               %s\n", details[2]);
    append(buffer, size, &n, "Clock MHz         %s\n", details[3]);
    append(buffer, size, &n, "Cache             %s\n", details[4]);
    append(buffer, size, &n, "H/W Options       %s\n", details[5]);
    append(buffer, size, &n, "OS/DOS            %s\n", details[6]);
    append(buffer, size, &n, "Compiler          %s\n", compiler_label);
    append(buffer, size, &n, "OptLevel          %s\n", options_label);
    append(buffer, size, &n, "Run by            %s\n", details[7]);
    append(buffer, size, &n, "From              %s\n", details[8]);
    append(buffer, size, &n, "E-mail address    %s\n\n", details[0]);
    append(buffer, size, &n,
           "Loop content                   Result              MFLOPS      MOPS   Seconds\n\n");
    for (int i = 1; i <= section_count; i++) {
        append(buffer, size, &n, "%s  %24.17f   ", headings[i], figure(results[i]));
        // The marker in loop_mops means that the section's speed is in loop_mflops. Each branch
        // fills one speed column and leaves the other blank, and both use 22 characters before the
        // seconds (2 + 9 + 11 or 12 + 9 + 1), which keeps that column aligned.
        if (loop_mops[i] == mflops_marker) {
            append(buffer, size, &n, "  %9.3f           %9.3f\n", figure(loop_mflops[i]),
                   figure(loop_time[i]));
        } else {
            append(buffer, size, &n, "            %9.3f %9.3f\n", figure(loop_mops[i]),
                   figure(loop_time[i]));
        }
    }
    append(buffer, size, &n, "\nMWIPS             ");
    append(buffer, size, &n, "%39.3f%20.3f\n\n", figure(mwips), figure(TimeUsed));
    append(buffer, size, &n, "Results  to  load  to  spreadsheet             ");
    append(buffer, size, &n,
           "     MWIPS   Mflops1   Mflops2   Mflops3   Cosmops   Expmops  Fixpmops    Ifmops"
           "    Eqmops\n");
    append(buffer, size, &n, "Results  to  load  to  spreadsheet             ");
    append(buffer, size, &n, " %9.3f %9.3f %9.3f", figure(mwips), figure(loop_mflops[1]),
           figure(loop_mflops[2]));
    // The order follows the column titles, not the sections: after MWIPS come sections 1, 2, 6, 5,
    // 8, 4, 3 and 7. Change titles and values together.
    append(buffer, size, &n, " %9.3f %9.3f %9.3f", figure(loop_mflops[6]), figure(loop_mops[5]),
           figure(loop_mops[8]));
    append(buffer, size, &n, " %9.3f %9.3f %9.3f\n\n", figure(loop_mops[4]), figure(loop_mops[3]),
           figure(loop_mops[7]));
    return (n < size) ? n : 0;
}

// Takes over the file and closes it whatever happens. It returns true only if the whole record was
// taken and the close succeeded; otherwise one message gives the reason: a failed write, a short
// one that was cut back, a short one that could not be, or a failed close.
bool append_record_and_close(std::FILE* file, const char* record, std::size_t length) {
    const AppendResult appended = append_whole(file, record, length);
    bool written = appended.whole;
    if (appended.error != 0) {
        std::fprintf(stderr, "whetbench: the record could not be written to %s: %s\n",
                     results_file_name, std::strerror(appended.error));
    } else if (!appended.whole && appended.undo_error == 0) {
        std::fprintf(stderr,
                     "whetbench: the record could not be written to %s: the file took only %zu "
                     "of its %zu bytes and was cut back to its length before the record\n",
                     results_file_name, appended.taken, length);
    } else if (!appended.whole) {
        std::fprintf(stderr,
                     "whetbench: the record could not be written to %s: the file took only %zu "
                     "of its %zu bytes, which could not be cut off again: %s\n",
                     results_file_name, appended.taken, length, std::strerror(appended.undo_error));
    }
    // fclose stands first in the condition so that it runs even after a failed write; its own
    // error is reported only if no other message has been.
    if (std::fclose(file) != 0 && written) {
        std::fprintf(stderr, "whetbench: %s could not be closed: %s\n", results_file_name,
                     std::strerror(errno));
        written = false;
    }
    return written;
}

void print_closing_text(int interactive) {
    std::printf("\n");
    std::printf("A new results file will have been created in the same directory as the\n");
    std::printf(".EXE files if one did not already exist. If you made a mistake on input, \n");
    std::printf("you can use a text editor to correct it, delete the results or copy \n");
    std::printf("them to a different file name. If you intend to run multiple tests you\n");
    std::printf("you may wish to rename WHETS.TXT with a more informative title.\n\n");
    std::printf("Please submit feedback and results files as a posting in Section 12\n");
    std::printf("or to %s\n\n", contact_address);
    if (interactive) {
        std::printf("Press any key to exit\n");
        std::printf("\nIf this is displayed you must close the window in the normal way\n");
    }
}

// Expects an open file and details already cleared. The result tells whether the record was
// stored; the closing text is printed either way.
bool write_results(std::FILE* file, int interactive, char details[][detail_size]) {
    if (interactive) ask_details(details, stdin);
    what_date();
    std::fflush(stdout);  // the report comes before any message about the record in a joint log
    const std::size_t length = format_record(record_text, sizeof record_text, details);
    bool recorded;
    if (length == 0) {
        // The limit named is one less than the buffer, 16383 bytes, because the NUL takes a byte.
        std::fprintf(stderr, "whetbench: the record is longer than %zu bytes and was not written\n",
                     sizeof record_text - 1);
        std::fclose(file);
        recorded = false;
    } else {
        recorded = append_record_and_close(file, record_text, length);
    }
    print_closing_text(interactive);
    return recorded;
}
