/*
 * Parses a script of s/PATTERN/REPLACEMENT/FLAGS substitutions and /PATTERN/d deletions into
 * Commands, each holding a Pattern that is either a fixed string or a std::regex in basic syntax.
 * ParseScript must succeed before ApplyScript runs. ApplyScript splits the text into lines and
 * runs every command on each line in script order, and a matching delete drops the line. Script
 * length, command count, pattern and replacement sizes, occurrence numbers, regex line length and
 * result size are all checked against the bounds in limits.h.
 */
#include "tools/stream-editor/script.h"

#include <cctype>

#include "tools/stream-editor/limits.h"

namespace sed {

namespace {

// The characters that make a basic regular expression more than plain text.
bool HasRegexSpecials(const std::string& text) {
    // Text with none of these characters is matched with a plain find, and a script made only of
    // such patterns is not held to the regex line bound.
    return text.find_first_of("\\.[*^$") != std::string::npos;
}

// Commands that would run a program or open a file other than the one being edited.
bool IsForbiddenCommand(char c) {
    // The same letters are refused as commands on their own and as commands after an address.
    return c == 'e' || c == 'w' || c == 'r' || c == 'W' || c == 'R';
}

// A printable character is quoted and any other one is given as its code, so error lines quote no
// raw control bytes.
std::string Shown(char c) {
    if (std::isprint(static_cast<unsigned char>(c)))
        return std::string("'") + c + "'";
    return "code " + std::to_string(static_cast<unsigned char>(c));
}

// Holds a reference to the script text, so it must not outlive it; Peek and Take assume AtEnd is
// false.
class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}
    bool AtEnd() const { return at_ >= text_.size(); }
    char Peek() const { return text_[at_]; }
    char Take() { return text_[at_++]; }
    void SkipBlanks() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t'))
            ++at_;
    }

    // The text up to the next unescaped delimiter, which is consumed. A backslash before the
    // delimiter makes it literal; "\n" is a newline; other escapes stay for the pattern.
    bool Delimited(char delimiter, bool keepEscapes, std::string& out, std::string& error) {
        out.clear();
        while (!AtEnd()) {
            const char c = Take();
            if (c == delimiter)
                return true;
            // An unescaped newline, or a backslash at the end or before a newline, leaves the
            // expression unterminated.
            if (c == '\n')
                break;
            if (c == '\\') {
                if (AtEnd())
                    break;
                const char next = Take();
                // With delimiter '|', "a\|b|" yields "a|b". Both callers pass keepEscapes true, so
                // "\n" stays as two characters here and is turned into a newline later by
                // ParseReplacement.
                if (next == delimiter)
                    out += next;
                else if (next == 'n' && !keepEscapes)
                    out += '\n';
                else if (next == '\n')
                    break;
                else {
                    out += '\\';
                    out += next;
                }
            } else {
                out += c;
            }
        }
        error = "unterminated expression (a missing " + Shown(delimiter) + ")";
        return false;
    }

private:
    const std::string& text_;
    size_t at_ = 0;
};

// Splits the replacement into pieces: literal text with group -1, "&" as group 0, and \1 to \9 as
// that group. Example: "[\2]&x" with two groups gives "[", group 2, "]", group 0, "x". Group
// numbers are checked against the pattern's count, so Expand's index is always in range. A fixed
// pattern has 0 groups, so any \1 is refused for it.
bool ParseReplacement(const std::string& raw, unsigned groups, std::vector<ReplacementPiece>& out,
                      std::string& error) {
    out.clear();
    std::string literal;
    const auto flush = [&]() {
        if (!literal.empty())
            out.push_back({literal, -1});
        literal.clear();
    };
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '&') {
            flush();
            out.push_back({"", 0});
        } else if (c == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            if (next >= '1' && next <= '9') {
                if (unsigned(next - '0') > groups) {
                    error = std::string("replacement refers to group \\") + next +
                            " the pattern does not have";
                    return false;
                }
                flush();
                out.push_back({"", next - '0'});
            } else if (next == 'n') {
                literal += '\n';
            } else {
                // Any other escaped character is taken literally, so "\&" gives "&".
                literal += next;
            }
        } else {
            literal += c;
        }
    }
    flush();
    return true;
}

// Reads flag characters up to a separator, a blank or "}". g may appear once, and one number from
// 1 to kMaxOccurrence may appear once.
bool ParseFlags(Reader& reader, Command& command, std::string& error) {
    bool haveNumber = false;
    while (!reader.AtEnd()) {
        const char c = reader.Peek();
        if (c == ';' || c == '\n' || c == ' ' || c == '\t' || c == '}')
            break;
        reader.Take();
        if (c == 'g') {
            if (command.global) {
                error = "flag g given twice";
                return false;
            }
            command.global = true;
        } else if (c >= '0' && c <= '9') {
            if (haveNumber) {
                error = "more than one number flag";
                return false;
            }
            unsigned long number = c - '0';
            while (!reader.AtEnd() && std::isdigit(static_cast<unsigned char>(reader.Peek()))) {
                number = number * 10 + unsigned(reader.Take() - '0');
                // The bound is checked after each digit, so the number cannot overflow; "65536"
                // fails on its last digit.
                if (number > kMaxOccurrence) {
                    error = "number flag larger than " + std::to_string(kMaxOccurrence);
                    return false;
                }
            }
            // "0" and "00" are refused, since occurrences count from 1.
            if (number == 0) {
                error = "number flag 0";
                return false;
            }
            command.occurrence = unsigned(number);
            haveNumber = true;
        } else if (c == 'w' || c == 'e') {
            error = std::string("refused flag ") + c + ": the editor runs no commands and writes " +
                    "no other files";
            return false;
        } else {
            error = "unknown flag " + Shown(c) + " of command s";
            return false;
        }
    }
    return true;
}

// After a command: blanks, then a separator or the end.
bool EndOfCommand(Reader& reader, std::string& error) {
    reader.SkipBlanks();
    if (reader.AtEnd())
        return true;
    const char c = reader.Take();
    if (c == ';' || c == '\n')
        return true;
    error = "unexpected " + Shown(c) + " after a command";
    return false;
}

bool ParseSubstitute(Reader& reader, Command& command, std::string& error) {
    if (reader.AtEnd()) {
        error = "command s without a delimiter";
        return false;
    }
    // The delimiter is any character other than a backslash, newline, blank or letter or digit;
    // "s|a|b|" works like "s/a/b/".
    const char delimiter = reader.Take();
    if (delimiter == '\\' || delimiter == '\n' || delimiter == ' ' ||
        std::isalnum(static_cast<unsigned char>(delimiter))) {
        error = "delimiter " + Shown(delimiter) + " of command s not allowed";
        return false;
    }
    std::string pattern;
    std::string replacement;
    if (!reader.Delimited(delimiter, true, pattern, error) ||
        !reader.Delimited(delimiter, true, replacement, error))
        return false;
    if (replacement.size() > kMaxReplacementBytes) {
        error = "replacement longer than " + std::to_string(kMaxReplacementBytes) + " bytes";
        return false;
    }
    command.kind = Command::Kind::Substitute;
    // The pattern is compiled before the replacement is parsed, because the replacement's group
    // references are checked against its group count.
    return command.pattern.Compile(pattern, error) &&
           ParseReplacement(replacement, command.pattern.Groups(), command.replacement, error) &&
           ParseFlags(reader, command, error);
}

// Called after the opening "/" was taken: the pattern runs to the next unescaped "/", and blanks
// may come before the d.
bool ParseDelete(Reader& reader, Command& command, std::string& error) {
    std::string pattern;
    if (!reader.Delimited('/', true, pattern, error))
        return false;
    reader.SkipBlanks();
    if (reader.AtEnd()) {
        error = "address without a command";
        return false;
    }
    const char c = reader.Take();
    if (IsForbiddenCommand(c)) {
        error = "refused command " + Shown(c) + ": the editor runs no commands and reads or " +
                "writes no other files";
        return false;
    }
    if (c != 'd') {
        error = "unknown command " + Shown(c) + " after an address (only d is known)";
        return false;
    }
    command.kind = Command::Kind::Delete;
    return command.pattern.Compile(pattern, error);
}

// Copies the replacement for one match.
void Expand(const Command& command, const std::string& line,
            const std::vector<std::pair<long, long>>& groups, std::string& out) {
    // A group that took no part in the match (begin -1) adds nothing.
    for (const ReplacementPiece& piece : command.replacement) {
        if (piece.group < 0) {
            out += piece.text;
            continue;
        }
        const auto& [begin, end] = groups[size_t(piece.group)];
        if (begin >= 0)
            out.append(line, size_t(begin), size_t(end - begin));
    }
}

// false when the line would grow past the bound of a result.
bool Substitute(const Command& command, std::string& line) {
    // Counts every match from the left, replaces the one whose count equals occurrence and, with
    // g, every later one too. Example: s/a/X/2g on "aaaa" gives "aXXX". Without g the loop stops
    // after the occurrence-th match.
    std::vector<std::pair<long, long>> groups;
    std::string out;
    size_t from = 0;
    unsigned count = 0;
    bool changed = false;
    // from may equal the line's size, so an empty match at the end of the line is still found
    // once.
    while (from <= line.size() && command.pattern.Find(line, from, groups)) {
        const size_t begin = size_t(groups[0].first);
        const size_t end = size_t(groups[0].second);
        ++count;
        out.append(line, from, begin - from);
        const bool replace =
            count == command.occurrence || (command.global && count > command.occurrence);
        if (replace) {
            Expand(command, line, groups, out);
            changed = true;
            if (out.size() > kMaxResultBytes)
                return false;
        } else {
            out.append(line, begin, end - begin);
        }
        from = end;
        // An empty match takes the next character along, so the search moves on.
        if (begin == end) {
            if (end < line.size())
                out += line[end];
            ++from;
        }
        if (count >= command.occurrence && !command.global)
            break;
    }
    // When nothing was replaced, the line is left as it was and the copy in out is dropped.
    if (!changed)
        return true;
    if (from < line.size())
        out.append(line, from, std::string::npos);
    line.swap(out);
    // This final check also covers the tail appended after the last match.
    return line.size() <= kMaxResultBytes;
}

}  // namespace

// Text without regex characters is kept as a fixed string, and regex_ is reset so a recompiled
// Pattern does not keep an earlier regex.
bool Pattern::Compile(const std::string& text, std::string& error) {
    if (text.empty()) {
        error = "empty pattern (no earlier pattern is remembered)";
        return false;
    }
    if (text.size() > kMaxPatternBytes) {
        error = "pattern longer than " + std::to_string(kMaxPatternBytes) + " bytes";
        return false;
    }
    if (!HasRegexSpecials(text)) {
        fixed_ = text;
        regex_.reset();
        return true;
    }
    try {
        // A shared_ptr, so copies of a Pattern share one compiled regex.
        regex_ = std::make_shared<std::regex>(text, std::regex::basic);
    } catch (const std::regex_error&) {
        error = "pattern not understood as a basic regular expression";
        return false;
    }
    return true;
}

unsigned Pattern::Groups() const {
    return regex_ ? unsigned(regex_->mark_count()) : 0;
}

// Fills groups with [begin, end) offsets counted from the start of the line, not from from.
// groups[0] is the whole match, and for a fixed string it is the only entry.
bool Pattern::Find(const std::string& line, size_t from,
                   std::vector<std::pair<long, long>>& groups) const {
    groups.clear();
    if (!regex_) {
        const size_t at = line.find(fixed_, from);
        if (at == std::string::npos)
            return false;
        groups.emplace_back(long(at), long(at + fixed_.size()));
        return true;
    }
    std::smatch match;
    auto flags = std::regex_constants::match_default;
    // "^" anchors at the start of the line only, not where a later search begins.
    if (from > 0)
        flags |= std::regex_constants::match_not_bol | std::regex_constants::match_prev_avail;
    if (!std::regex_search(line.begin() + long(from), line.end(), match, *regex_, flags))
        return false;
    for (size_t i = 0; i < match.size(); ++i) {
        if (!match[i].matched) {
            groups.emplace_back(-1, -1);
            continue;
        }
        groups.emplace_back(long(match[i].first - line.begin()),
                            long(match[i].second - line.begin()));
    }
    return true;
}

bool Script::UsesRegex() const {
    for (const Command& command : commands)
        if (command.pattern.IsRegex())
            return true;
    return false;
}

// Separators, blanks and newlines between commands are skipped, and each command must end in a
// separator or the end of the text.
bool ParseScript(const std::string& text, Script& out, std::string& error) {
    out.commands.clear();
    if (text.size() > kMaxScriptBytes) {
        error = "script longer than " + std::to_string(kMaxScriptBytes) + " bytes";
        return false;
    }
    Reader reader(text);
    for (;;) {
        while (!reader.AtEnd() && (reader.Peek() == ' ' || reader.Peek() == '\t' ||
                                   reader.Peek() == '\n' || reader.Peek() == ';'))
            reader.Take();
        if (reader.AtEnd())
            break;
        // The count is checked before the next command is parsed, so the first one past
        // kMaxCommands is refused.
        if (out.commands.size() == kMaxCommands) {
            error = "more than " + std::to_string(kMaxCommands) + " commands";
            return false;
        }
        const char c = reader.Take();
        Command command;
        bool parsed = false;
        if (c == 's')
            parsed = ParseSubstitute(reader, command, error);
        else if (c == '/')
            parsed = ParseDelete(reader, command, error);
        else if (IsForbiddenCommand(c))
            error = "refused command " + Shown(c) +
                    ": the editor runs no commands and reads or writes no other files";
        else
            error = "unknown command " + Shown(c);
        // A forbidden or unknown command leaves parsed false with error already set.
        if (!parsed || !EndOfCommand(reader, error))
            return false;
        out.commands.push_back(std::move(command));
    }
    if (out.commands.empty()) {
        error = "empty script";
        return false;
    }
    return true;
}

// Splits the text at each "\n" and keeps whether each line had one, so a last line without a
// newline stays without one. A text ending in "\n" gives no extra empty line, and an empty text
// gives an empty result.
bool ApplyScript(const Script& script, const std::string& text, std::string& out,
                 std::string& error) {
    out.clear();
    const bool regex = script.UsesRegex();
    size_t start = 0;
    size_t lineNumber = 0;
    while (start < text.size()) {
        ++lineNumber;
        size_t end = text.find('\n', start);
        const bool newline = end != std::string::npos;
        if (!newline)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // A line ending in CR LF is edited without its CR, which goes back after it: "$" and
        // ".*" then mean the same in files written on either kind of system.
        const bool carriageReturn = !line.empty() && line.back() == '\r';
        if (carriageReturn)
            line.pop_back();
        // The bound applies only when some command uses a regex, and it is checked after the CR
        // was removed.
        if (regex && line.size() > kMaxRegexLineBytes) {
            error = "line " + std::to_string(lineNumber) + " longer than " +
                    std::to_string(kMaxRegexLineBytes) + " bytes";
            return false;
        }
        bool deleted = false;
        for (const Command& command : script.commands) {
            // A matching delete drops the line and skips the remaining commands; substitutions
            // already applied to it are lost with it.
            if (command.kind == Command::Kind::Delete) {
                std::vector<std::pair<long, long>> groups;
                if (command.pattern.Find(line, 0, groups)) {
                    deleted = true;
                    break;
                }
                continue;
            }
            // Each substitution sees the line as the commands before it left it.
            if (!Substitute(command, line)) {
                error = "result larger than " + std::to_string(kMaxResultBytes) + " bytes";
                return false;
            }
        }
        if (deleted)
            continue;
        out += line;
        if (carriageReturn)
            out += '\r';
        if (newline)
            out += '\n';
        // The size is checked after every line, so a growing result stops as soon as it passes the
        // bound.
        if (out.size() > kMaxResultBytes) {
            error = "result larger than " + std::to_string(kMaxResultBytes) + " bytes";
            return false;
        }
    }
    return true;
}

}  // namespace sed
