#pragma once
// The assistant's program file, written from the launcher's resources into a private folder of
// its own below the temporary folder, and removed again when the launcher ends.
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
    // Removes the file and its folder (nothing when none was written).
    void Remove();

    bool Written() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    std::string path_;
};
