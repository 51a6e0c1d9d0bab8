/*
 * Converts string tables between the binary .lso bytes, a list of strings, and the line-based text
 * source. DecodeLso loads through CLauncherLang::Load on a memory stream, so decoding applies the
 * same checks as the launcher's loader. Formatting a non-empty list and parsing it back gives the
 * same strings, because Escape and Unescape cover the same four characters.
 */
#include "launcher/config/language_lso.h"

#include <charconv>
#include <memory>
#include <sstream>

#include "launcher/config/language_table.h"

namespace {

// Low byte first: 0x01020304 is written as 04 03 02 01.
void PutUint32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

bool Fail(std::string* error, const std::string& reason) {
    if (error)
        *error = reason;
    return false;
}

bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash as the last character has nothing to escape, so it fails.
        if (++i == text.size())
            return false;
        switch (text[i]) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // Unknown sequences such as \x fail; they are never copied as written.
                return false;
        }
    }
    return true;
}

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> EncodeLso(const std::vector<std::string>& entries) {
    std::vector<uint8_t> out;
    PutUint32(out, uint32_t(entries.size()));
    // The second word is the reserved zero that Load requires.
    PutUint32(out, 0);
    for (const std::string& entry : entries) {
        PutUint32(out, uint32_t(entry.size()));
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

bool DecodeLso(const uint8_t* data, size_t size, std::vector<std::string>& entries,
               std::string* error) {
    entries.clear();
    if (size > size_t(INT32_MAX))
        return Fail(error, "table too large");
    // Load also rejects a zero count, so an empty table never decodes.
    CLauncherLang language(std::make_unique<CSimpleMemReadStream>(data, int32_t(size)), "", "", "",
                           0);
    if (!language.Load())
        return Fail(error, "damaged string table");
    for (uint32_t i = 0; i < language.GetCount(); ++i) {
        entries.push_back(language.GetEntry(int32_t(i)));
    }
    return true;
}

bool ParseLsoSource(const std::string& text, std::vector<std::string>& entries,
                    std::string* error) {
    entries.clear();
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        // A CR left by CRLF line endings is dropped before parsing.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            return Fail(error, where + "no tab after the id");
        uint32_t id = 0;
        // from_chars must use every character before the tab, so a sign, spaces or trailing text
        // make the id bad.
        auto [end, ec] = std::from_chars(line.data(), line.data() + tab, id);
        if (ec != std::errc() || end != line.data() + tab)
            return Fail(error, where + "bad id");
        // Ids must run 0, 1, 2 in file order; a line with id 3 after two entries reports "id 3
        // where 2 was expected".
        if (id != entries.size()) {
            return Fail(error, where + "id " + std::to_string(id) + " where " +
                                   std::to_string(entries.size()) + " was expected");
        }
        std::string value;
        // Everything after the first tab is the value, so any further raw tabs are kept as they
        // are.
        if (!Unescape(line.substr(tab + 1), value))
            return Fail(error, where + "bad escape");
        entries.push_back(std::move(value));
    }
    if (entries.empty())
        return Fail(error, "no entries");
    return true;
}

std::string FormatLsoSource(const std::vector<std::string>& entries) {
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
        // Ids are written from 0 in order, as ParseLsoSource demands.
        out += std::to_string(i) + "\t" + Escape(entries[i]) + "\n";
    }
    return out;
}
