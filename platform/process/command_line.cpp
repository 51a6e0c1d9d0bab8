#include "platform/process/command_line.h"

#include "platform/text/text.h"

namespace plat {

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

bool NeedsQuotes(const std::wstring& argument) {
    if (argument.empty())
        return true;
    for (wchar_t c : argument) {
        if (c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'"')
            return true;
    }
    return false;
}

// Parses arguments from text[pos] on, following the splitter's quote counting: inside quotes a
// run of quotes yields one literal quote per three, and a pair closes the group.
void SplitRest(const std::wstring& text, size_t pos, std::vector<std::wstring>& out) {
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    if (pos >= text.size())
        return;

    std::wstring current;
    bool started = false;
    int quoteCount = 0;  // 0 outside quotes, 1 inside
    size_t backslashes = 0;
    while (pos < text.size()) {
        wchar_t c = text[pos];
        if (IsBlank(c) && quoteCount == 0) {
            current.append(backslashes, L'\\');
            backslashes = 0;
            out.push_back(current);
            current.clear();
            started = false;
            while (pos < text.size() && IsBlank(text[pos]))
                ++pos;
            continue;
        }
        started = true;
        if (c == L'\\') {
            ++backslashes;
            ++pos;
            continue;
        }
        if (c == L'"') {
            current.append(backslashes / 2, L'\\');
            if (backslashes % 2 == 0) {
                ++quoteCount;
            } else {
                current.push_back(L'"');
            }
            backslashes = 0;
            ++pos;
            while (pos < text.size() && text[pos] == L'"') {
                if (++quoteCount == 3) {
                    current.push_back(L'"');
                    quoteCount = 0;
                }
                ++pos;
            }
            if (quoteCount == 2)
                quoteCount = 0;
            continue;
        }
        current.append(backslashes, L'\\');
        backslashes = 0;
        current.push_back(c);
        ++pos;
    }
    current.append(backslashes, L'\\');
    if (started)
        out.push_back(current);
}

}  // namespace

std::wstring QuoteArgument(const std::wstring& argument, bool alwaysQuoted) {
    if (!alwaysQuoted && !NeedsQuotes(argument))
        return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Every backslash before a quote is doubled and the quote itself is escaped.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Backslashes before the closing quote are doubled so that it stays a closing quote.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring BuildArguments(const std::vector<std::wstring>& arguments) {
    std::wstring out;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i)
            out.push_back(L' ');
        out += QuoteArgument(arguments[i]);
    }
    return out;
}

std::wstring BuildCommandLine(const std::vector<std::wstring>& argv) {
    if (argv.empty())
        return {};
    std::wstring out;
    const std::wstring& program = argv[0];
    const bool blank = program.find_first_of(L" \t") != std::wstring::npos;
    if (!program.empty() && !blank && program.front() != L'"') {
        // Read back verbatim up to the first blank, double quotes included.
        out = program;
    } else {
        // Read back verbatim up to the next double quote, which therefore cannot be part of the
        // name: its quotes are left out, so that the arguments still start after the name.
        out = L"\"";
        for (wchar_t c : program) {
            if (c != L'"')
                out.push_back(c);
        }
        out.push_back(L'"');
    }
    for (size_t i = 1; i < argv.size(); ++i) {
        out.push_back(L' ');
        out += QuoteArgument(argv[i]);
    }
    return out;
}

std::vector<std::wstring> SplitArguments(const std::wstring& text) {
    std::vector<std::wstring> out;
    SplitRest(text, 0, out);
    return out;
}

std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine) {
    std::vector<std::wstring> out;
    if (commandLine.empty())
        return out;
    size_t pos = 0;
    std::wstring program;
    if (commandLine[0] == L'"') {
        pos = 1;
        while (pos < commandLine.size() && commandLine[pos] != L'"')
            program.push_back(commandLine[pos++]);
        if (pos < commandLine.size())
            ++pos;
    } else {
        while (pos < commandLine.size() && !IsBlank(commandLine[pos]))
            program.push_back(commandLine[pos++]);
    }
    out.push_back(program);
    SplitRest(commandLine, pos, out);
    return out;
}

std::wstring LauncherCommandLine(int argc, const char* const* argv) {
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc && argv && argv[i]; ++i)
        arguments.push_back(FromUtf8(argv[i]));
    return BuildArguments(arguments);
}

}  // namespace plat
