#pragma once
// The assistant's program file: the copy root keeps once a standard installation exists, else
// written from the launcher's resources into a private folder of its own below the temporary
// folder, and removed again when the launcher ends.
#include <cstdint>
#include <span>
#include <string>

class ExtractedAssistant {
public:
    ExtractedAssistant() = default;
    ~ExtractedAssistant() { Remove(); }
    ExtractedAssistant(const ExtractedAssistant&) = delete;
    ExtractedAssistant& operator=(const ExtractedAssistant&) = delete;

    // Makes a fresh folder (mode 0700, a name never used before, never an existing one) below
    // tempRoot and writes the program there as "Corvane.XXXXXX" (mode 0700). False with `error`
    // set when anything fails; nothing is left behind then.
    bool Write(const std::string& tempRoot, std::span<const uint8_t> program, std::string& error);
    // Uses the copy root keeps for itself when it is there, unchangeable by anyone but root and
    // byte for byte the program; false (nothing chosen) otherwise.
    bool UseInstalled(std::span<const uint8_t> program);
    // Removes the file and its folder (nothing when none was written; an installed copy stays).
    void Remove();

    bool Written() const { return !path_.empty(); }
    bool Installed() const { return installed_; }
    const std::string& Path() const { return path_; }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    std::string path_;
    bool installed_ = false;
};
