#include "util/text.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace benchkit {

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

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
        out << (right[i] ? std::string(width[i] + 1, '-') + ":" : std::string(width[i] + 2, '-'))
            << "|";
    }
    out << "\n";
    for (const auto& r : rows) line(r);
    return out.str();
}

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
            out += ' ';
        } else if (ch == '<') {
            out += "&lt;";
        } else {
            out += ch;
        }
    }
    return printable(out);
}

std::string csv_text(const std::string& s) {
    const bool formula = !s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' ||
                                        s[0] == '\t' || s[0] == '\r');
    const std::string text = formula ? "'" + s : s;
    if (!formula && text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string q = "\"";
    for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

}  // namespace benchkit
