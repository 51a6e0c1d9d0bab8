#pragma once
// The single-string command line of the system and its argument vector. The rules are those of
// the system's own splitter: blanks and tabs separate arguments, double quotes group, backslashes
// are literal except in front of a double quote, and the first token (the program) is taken
// verbatim up to its closing quote or the first blank.
#include <string>
#include <vector>

namespace plat {

// Quotes one argument so that SplitArguments gives it back unchanged; in double quotes when it
// needs them, or always when asked.
std::wstring QuoteArgument(const std::wstring& argument, bool alwaysQuoted = false);

// Joins arguments (no program name) with QuoteArgument.
std::wstring BuildArguments(const std::vector<std::wstring>& arguments);
// Joins a full argument vector: argv[0] is the program, quoted when it holds a blank, the rest as
// with BuildArguments. A program name that holds a blank (or starts with a double quote) cannot
// carry a double quote: those quotes are left out of it, and the arguments come back unchanged
// whatever the name holds.
std::wstring BuildCommandLine(const std::vector<std::wstring>& argv);

// Splits a text made of arguments only (no program name at its start).
std::vector<std::wstring> SplitArguments(const std::wstring& text);
// Splits a full command line whose first token is the program.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);

// What the launcher's parser sees: the arguments after the program name, rebuilt as one string.
// argv is the process's own (UTF-8) vector.
std::wstring LauncherCommandLine(int argc, const char* const* argv);

}  // namespace plat
