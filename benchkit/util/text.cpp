/*
 * Lays out Markdown tables and wrapped text, and escapes strings for the place they land in: HTML,
 * a script, the terminal, a Markdown cell or a CSV field. markdown_tables_within builds trial
 * tables with markdown_table and measures them to find how many columns fit. The table functions
 * take their cells as they are, so a `|` or a line break has to be escaped before, as
 * markdown_cell does. That function ends in printable, so what it writes itself has to pass
 * through printable unchanged.
 */
#include "util/text.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace benchkit {

// Empty parts are left out together with their separator: "a", "" and "b" joined by ", " give "a,
// b".
std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

// `right` is read for every header column, so it needs at least as many entries as the header. A
// row that is too short is filled up with empty cells, and cells past the header are dropped.
std::string markdown_table(const std::vector<std::string>& header,
                           const std::vector<std::vector<std::string>>& rows,
                           const std::vector<bool>& right) {
    std::vector<std::size_t> width(header.size(), 3);
    auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t i = 0; i < row.size() && i < width.size(); ++i) {
            width[i] = std::max(width[i], row[i].size());
        }
    };
    measure(header);
    for (const auto& r : rows) measure(r);
    auto cell = [&](const std::string& text, std::size_t i) {
        // The min keeps the unsigned subtraction from wrapping around when a text is longer than
        // the width.
        std::string pad(width[i] - std::min(width[i], text.size()), ' ');
        return right[i] ? pad + text : text + pad;
    };
    std::ostringstream out;
    auto line = [&](const std::vector<std::string>& row) {
        out << "|";
        for (std::size_t i = 0; i < header.size(); ++i) {
            out << " " << cell(i < row.size() ? row[i] : "", i) << " |";
        }
        out << "\n";
    };
    line(header);
    out << "|";
    for (std::size_t i = 0; i < header.size(); ++i) {
        // Both forms are as long as a cell with its two blanks: at width 3 they are `----:` and
        // `-----`.
        out << (right[i] ? std::string(width[i] + 1, '-') + ":" : std::string(width[i] + 2, '-'))
            << "|";
    }
    out << "\n";
    for (const auto& r : rows) line(r);
    return out.str();
}

namespace {

// Characters, not bytes: a UTF-8 sequence is one column.
std::size_t text_columns(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::size_t widest_line(const std::string& text) {
    std::size_t widest = 0, start = 0;
    while (start < text.size()) {
        // Without a final newline find gives npos, which the min turns into the end of the text.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        widest = std::max(widest, text_columns(text.substr(start, end - start)));
        start = end + 1;
    }
    return widest;
}

}  // namespace

// Splits a table that is wider than `columns` into several with a blank line between them, each
// repeating the first `kept` columns. With five columns and one kept, the first table may show
// columns 0, 1 and 2 and the second 0, 3 and 4.
std::string markdown_tables_within(const std::vector<std::string>& header,
                                   const std::vector<std::vector<std::string>>& rows,
                                   const std::vector<bool>& right, std::size_t columns,
                                   std::size_t kept) {
    kept = std::min(kept, header.size());
    // The table of the kept columns and columns [from, to).
    const auto part = [&](std::size_t from, std::size_t to) {
        std::vector<std::size_t> chosen;
        for (std::size_t i = 0; i < kept; ++i) chosen.push_back(i);
        for (std::size_t i = from; i < to; ++i) chosen.push_back(i);
        std::vector<std::string> h;
        std::vector<bool> r;
        for (std::size_t i : chosen) {
            h.push_back(header[i]);
            r.push_back(right[i]);
        }
        std::vector<std::vector<std::string>> body;
        for (const auto& row : rows) {
            std::vector<std::string> cells;
            for (std::size_t i : chosen) cells.push_back(i < row.size() ? row[i] : "");
            body.push_back(cells);
        }
        return markdown_table(h, body, r);
    };
    // Nothing is left to split, and the loop below would return an empty text.
    if (kept == header.size()) return part(kept, kept);
    std::string out;
    for (std::size_t from = kept; from < header.size();) {
        // The first column is taken without measuring, so each round moves on even when that
        // column alone is too wide.
        std::size_t to = from + 1;
        while (to < header.size() && widest_line(part(from, to + 1)) <= columns) ++to;
        if (!out.empty()) out += "\n";
        out += part(from, to);
        from = to;
    }
    return out;
}

std::string wrap_long_lines(const std::string& text, std::size_t columns) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::string line = text.substr(start, end - start);
        const std::size_t indent = line.find_first_not_of(' ');
        const bool item = indent != std::string::npos && line.compare(indent, 2, "- ") == 0;
        // Tables and headings stay whole; paragraphs and list items wrap.
        const bool text_line =
            indent != std::string::npos && line[indent] != '|' && line[indent] != '#';
        if (text_line && text_columns(line) > columns) {
            // Continuations line up with the item's text, past its "- ": an item indented by 2
            // goes on at 4. At 6 columns "- aaa bbb" becomes "- aaa" and "  bbb".
            const std::string continuation(item ? indent + 2 : indent, ' ');
            std::size_t prefix = 0;  // the first line has no continuation indent
            while (text_columns(line) > columns) {
                // the last blank within the width, past the item's own "- "
                std::size_t cut = std::string::npos;
                std::size_t seen = 0;
                for (std::size_t i = 0; i < line.size(); ++i) {
                    // Counts only the first byte of a UTF-8 sequence, so the limit is in
                    // characters while `i` and `cut` stay byte positions.
                    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++seen;
                    if (seen > columns) break;
                    // A cut inside the continuation indent would put the same line together again
                    // and the loop would not end; one at the item's marker would leave the "-"
                    // alone on its line.
                    if (line[i] == ' ' && i > indent + (item ? 2 : 0) && i > prefix) cut = i;
                }
                if (cut == std::string::npos) break;  // one word longer than the line
                out += line.substr(0, cut) + "\n";
                line = continuation + line.substr(cut + 1);
                prefix = continuation.size();
            }
        }
        out += line;
        if (!last) out += "\n";
        // After a last line without a newline this is past the end of the text, which ends the
        // loop.
        start = end + 1;
    }
    return out;
}

// Goes by single input characters, so the & of an entity just written is not escaped again.
std::string html_escape(const std::string& s) {
    std::string out;
    for (char ch : s) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

std::string script_safe(const std::string& json_text) {
    std::string out;
    for (char ch : json_text) {
        if (ch == '<')
            out += "\\u003c";
        else
            out += ch;
    }
    return out;
}

std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char ch : s) {
        // `ch` is unsigned, so the bytes of a UTF-8 sequence, all 0x80 or above, pass through as
        // they are. Control bytes and 0x7f become visible text: the single byte 0x1b turns into
        // the four characters `\x1b`.
        if (ch >= 0x20 && ch != 0x7f) {
            out += static_cast<char>(ch);
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", ch);
            out += hex;
        }
    }
    return out;
}

std::string markdown_cell(const std::string& s) {
    std::string out;
    for (char ch : s) {
        if (ch == '|') {
            out += "\\|";
        } else if (ch == '\n' || ch == '\r') {
            // Done before printable, which would spell a line break out as `\n`. A tab is left to
            // printable and shows as `\t`.
            out += ' ';
        } else if (ch == '<') {
            out += "&lt;";
        } else {
            out += ch;
        }
    }
    return printable(out);
}

std::string csv_field(const std::string& s) {
    // Spreadsheets may read a cell that begins with one of these as a formula; the quote in front
    // keeps it text. This also applies to figures passed as strings: +1 becomes "'+1" with its
    // double quotes.
    const bool formula = !s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' ||
                                        s[0] == '\t' || s[0] == '\r');
    const std::string text = formula ? "'" + s : s;
    if (!formula && text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string q = "\"";
    // A double quote inside a quoted field is written twice, so a,"b" becomes "a,""b""".
    for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

}  // namespace benchkit
