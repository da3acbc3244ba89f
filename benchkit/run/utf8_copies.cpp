/*
 * Walks a run folder for program outputs that are not UTF-8 and writes a converted copy beside
 * each. write_utf8_copies picks files by extension and by the program named before the first dot,
 * passes over bytes that is_utf8 accepts, and gives the rest to to_utf8, which runs iconv. The
 * originals are read and never written, and a failed conversion or write goes into `errors` while
 * the walk goes on.
 */
#include "run/utf8_copies.h"

#include <iconv.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "programs/programs.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;

bool is_utf8(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        int more = 0;
        // The least code point that needs a sequence of this length; a smaller decoded value is an
        // overlong form.
        unsigned min = 0;
        unsigned code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte is at i + more: for "abc" E3 83, i = 3 and more = 2 reach 5,
        // the size, so the cut sequence is refused before a read past the end.
        if (i + more >= bytes.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

std::optional<std::string> to_utf8(const std::string& bytes, const char* encoding) {
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    std::string in = bytes;
    char* from = in.data();
    std::size_t left = in.size();
    char buffer[4096];
    while (left > 0) {
        char* to = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t done = iconv(cd, &from, &left, &to, &room);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        // E2BIG means the buffer filled up: iconv has moved `from` and `left` on, so the next pass
        // resumes there. Other failures stop at a byte that must be stepped over by hand, or the
        // loop would never end.
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A byte the character set does not have: shown as the replacement character.
            out += "\xEF\xBF\xBD";
            ++from;
            --left;
        }
    }
    iconv_close(cd);
    return out;
}

namespace {

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

void write_utf8_copies(const fs::path& folder, std::vector<std::string>& errors) {
    std::error_code ec;
    // With `ec`, a folder that cannot be opened gives an empty walk. The copies end in .utf8, so
    // the extension test passes over them.
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        const fs::path& file = entry.path();
        const std::string extension = file.extension().string();
        if ((extension != ".stdout" && extension != ".stderr") || !entry.is_regular_file(ec))
            continue;
        const std::string name = file.filename().string();
        const ProgramDescription* described = program_description(name.substr(0, name.find('.')));
        if (!described || std::string(described->output_encoding) == "UTF-8") continue;
        const std::string bytes = read_bytes(file);
        if (is_utf8(bytes)) continue;
        const std::optional<std::string> text = to_utf8(bytes, described->output_encoding);
        std::string error;
        if (!text) {
            errors.push_back("no converter from " + std::string(described->output_encoding) +
                             " for " + file.string());
        } else if (!write_file(file.string() + ".utf8", *text, error)) {
            errors.push_back(error);
        }
    }
}

}  // namespace benchkit
