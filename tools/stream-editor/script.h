#pragma once
// The command language: substitutions and deletions by pattern, applied line by line. A pattern
// is a POSIX basic regular expression; one without any of its special characters is matched as
// plain text.
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace sed {

class Pattern {
public:
    // false with `error` for an empty, over-long or malformed pattern.
    bool Compile(const std::string& text, std::string& error);
    bool IsRegex() const { return regex_ != nullptr; }
    unsigned Groups() const;
    // The first match in line at or after `from`; false when there is none. `groups` receives
    // [begin, end) offsets into line for the whole match and each group (-1 for a group that did
    // not take part).
    bool Find(const std::string& line, size_t from,
              std::vector<std::pair<long, long>>& groups) const;

private:
    std::string fixed_;
    std::shared_ptr<std::regex> regex_;
};

// One piece of a replacement: literal text, or the text of a group (0 for the whole match).
struct ReplacementPiece {
    std::string text;
    int group = -1;
};

struct Command {
    enum class Kind { Substitute, Delete } kind = Kind::Substitute;
    Pattern pattern;
    std::vector<ReplacementPiece> replacement;
    bool global = false;
    unsigned occurrence = 1;  // the first match replaced (with global: and every later one)
};

struct Script {
    std::vector<Command> commands;
    bool UsesRegex() const;
};

// false with a one-line `error` for anything outside the language.
bool ParseScript(const std::string& text, Script& out, std::string& error);

// Applies the script to one file's text. false with `error` when a bound is passed.
bool ApplyScript(const Script& script, const std::string& text, std::string& out,
                 std::string& error);

}  // namespace sed
