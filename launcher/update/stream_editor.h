#pragma once
// Running the stream editor the launcher carries (member "sed.exe" of the RAR archive in its
// resource "SED" 131) over an installation, for the server's repairs of installed text files.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr uint32_t kStreamEditorTimeLimitMs = 10000;
// The longest argument text handed to the editor.
inline constexpr size_t kMaxStreamEditorArgumentBytes = 32 * 1024;

// Extracts the editor to a fresh private temporary folder, runs it with the argument text split
// by SplitEditorArguments and the install folder as its working folder, waits at most
// kStreamEditorTimeLimitMs (killing it then), logs what it said on standard error, and removes
// the program and its folder. True only when it ended with status 0; `ran`, when given, tells
// whether the editor was started at all.
bool RunStreamEditor(const std::string& installFolder, const std::string& argumentText,
                     const std::function<void(const std::string&)>& log, bool* ran = nullptr);

// The argument vector of an argument text, by the system's command-line rules and nothing more:
// blanks and tabs separate arguments; double quotes group (blanks inside stay); a backslash is
// literal except in front of a double quote, where 2n backslashes give n and the quote groups,
// and 2n+1 give n and a literal quote. No shell reads it: no variables, globbing or redirection.
std::vector<std::string> SplitEditorArguments(const std::string& text);

// The editor program: the member "sed.exe" of a RAR archive held in memory; empty when the
// archive is unreadable or lacks it.
std::vector<uint8_t> StreamEditorFromArchive(const std::vector<uint8_t>& archive);

// RunStreamEditor with the program, the folder its private folder is made in and the time limit
// given.
struct StreamEditorProgram {
    std::vector<uint8_t> bytes;
    std::string tempRoot;
    uint32_t timeLimitMs = kStreamEditorTimeLimitMs;
};
bool RunStreamEditorProgram(const StreamEditorProgram& program, const std::string& installFolder,
                            const std::string& argumentText,
                            const std::function<void(const std::string&)>& log,
                            bool* ran = nullptr);
