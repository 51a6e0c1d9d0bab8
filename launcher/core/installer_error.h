#pragma once
// The two kinds of failure that start-up steps raise: an 8-bit text (shown in a message box with
// the caption "Installer Error" and logged as "Installer Error: " + text) or an integer code.
#include <stdexcept>
#include <string>

class InstallerTextError : public std::runtime_error {
public:
    explicit InstallerTextError(const std::string& text) : std::runtime_error(text) {}
};

class InstallerCodeError : public std::exception {
public:
    explicit InstallerCodeError(int code) : code_(code) {}
    int code() const { return code_; }
    const char* what() const noexcept override { return "installer failure code"; }

private:
    int code_;
};
