/*
 * Builds and reads desktop entry files. ComposeDesktopEntry writes the main group and one group
 * per action, and builds each Exec value in two layers. QuoteExecArgument first quotes and escapes
 * each argument for the Exec field, then EscapeDesktopValue applies the file's general escaping on
 * top. ReadDesktopEntryValue finds one key in the main group and undoes only the general layer,
 * through UnescapeDesktopValue.
 */
#include "common/desktop_entry.h"

#include <cstring>

namespace {

constexpr const char* kGroup = "[Desktop Entry]";

// Characters that make the launching desktop split or interpret an unquoted argument.
bool IsReserved(char c) {
    // strchr also matches the string's terminator, so the zero test stops a zero byte from
    // counting as reserved.
    return std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr && c != '\0';
}

// Characters that stay special inside double quotes and need a backslash there.
bool NeedsQuotedEscape(char c) {
    return c == '"' || c == '`' || c == '$' || c == '\\';
}

}  // namespace

std::string QuoteExecArgument(const std::string& argument, bool alwaysQuote) {
    // An empty argument is quoted so that it stays an argument. For example "a b%" becomes "a b%%"
    // inside quotes, and an unquoted 50% becomes 50%%: percent is doubled whether or not quoted.
    bool quote = alwaysQuote || argument.empty();
    for (char c : argument)
        quote = quote || IsReserved(c);
    std::string out;
    if (quote)
        out.push_back('"');
    for (char c : argument) {
        if (quote && NeedsQuotedEscape(c))
            out.push_back('\\');
        out.push_back(c);
        if (c == '%')
            out.push_back('%');
    }
    if (quote)
        out.push_back('"');
    return out;
}

std::string ComposeExecValue(const std::string& target, const std::vector<std::string>& arguments) {
    // The target is always quoted, so the program path stays one word whatever it holds.
    std::string exec = QuoteExecArgument(target, true);
    for (const std::string& argument : arguments)
        exec += " " + QuoteExecArgument(argument);
    // The file's own escaping comes on top of the quoting, so a literal backslash inside quotes
    // ends up as four.
    return EscapeDesktopValue(exec);
}

std::string EscapeDesktopValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case ' ':
                // Only a leading space becomes \s, because the reader skips spaces after '=';
                // later spaces stay as they are.
                out += i == 0 ? "\\s" : " ";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string UnescapeDesktopValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A lone trailing backslash is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        switch (value[++i]) {
            case 's':
                out.push_back(' ');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case '\\':
                out.push_back('\\');
                break;
            default:
                // An unknown escape keeps both the backslash and its character, so "\;" reads back
                // unchanged.
                out.push_back('\\');
                out.push_back(value[i]);
        }
    }
    return out;
}

std::string ComposeDesktopEntry(const DesktopEntryFields& fields) {
    std::string text = std::string(kGroup) + "\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + EscapeDesktopValue(fields.name) + "\n";
    if (!fields.comment.empty())
        text += "Comment=" + EscapeDesktopValue(fields.comment) + "\n";
    text += "Exec=" + ComposeExecValue(fields.target, fields.arguments) + "\n";
    if (!fields.workingFolder.empty())
        text += "Path=" + EscapeDesktopValue(fields.workingFolder) + "\n";
    if (!fields.icon.empty())
        text += "Icon=" + EscapeDesktopValue(fields.icon) + "\n";
    if (!fields.windowClass.empty())
        text += "StartupWMClass=" + EscapeDesktopValue(fields.windowClass) + "\n";
    if (fields.menuEntry)
        text += "Categories=Game;\n";
    text += "Terminal=false\n";
    // The target is also stored on its own line with only the general escaping, so
    // ReadDesktopEntryValue can return it without parsing Exec.
    text += std::string(kLinkTargetKey) + "=" + EscapeDesktopValue(fields.target) + "\n";
    if (!fields.actions.empty()) {
        std::string list;
        // Every id ends with a semicolon, for example "Actions=a;b;".
        for (const DesktopEntryAction& action : fields.actions)
            list += action.id + ";";
        text += "Actions=" + list + "\n";
    }
    // Each action starts its program itself, never through a shell: the same quoting as Exec=.
    for (const DesktopEntryAction& action : fields.actions) {
        text += "\n[Desktop Action " + action.id + "]\n";
        text += "Name=" + EscapeDesktopValue(action.name) + "\n";
        text += "Exec=" + ComposeExecValue(fields.target, action.arguments) + "\n";
        if (!fields.icon.empty())
            text += "Icon=" + EscapeDesktopValue(fields.icon) + "\n";
    }
    return text;
}

std::optional<std::string> ReadDesktopEntryValue(const std::string& text, const std::string& key) {
    bool inGroup = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Lines ending in CRLF are read the same as LF lines.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("[")) {
            // Any header switches groups, and only the exact main-group header turns reading on,
            // so lines before the first header and keys in action groups are skipped.
            inGroup = line == kGroup;
            continue;
        }
        if (!inGroup || line.empty() || line[0] == '#')
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string name = line.substr(0, equals);
        // Spaces between the key and '=' are ignored, but a localised key such as Name[de] does
        // not match Name.
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (name != key)
            continue;
        size_t valueStart = equals + 1;
        while (valueStart < line.size() && line[valueStart] == ' ')
            ++valueStart;
        // The first matching line wins; nullopt is returned when no line matches.
        return UnescapeDesktopValue(line.substr(valueStart));
    }
    return std::nullopt;
}
