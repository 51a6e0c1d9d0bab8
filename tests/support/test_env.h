#pragma once
// Helpers shared by the tests: where the sources, the build and the shared corpus are, and
// self-deleting temporary folders so that no test touches a real system location.
#include <filesystem>
#include <string>
#include <vector>

namespace testenv {

std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();
// The shared corpus of real archives (beside the checkout).
std::filesystem::path CorpusDir();
// Path of a program built by this project (Launcher, Corvane, tools).
std::filesystem::path BuiltProgram(const std::string& name);

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const void* data, size_t size);
void WriteFileText(const std::filesystem::path& path, const std::string& text);
std::string ReadFileText(const std::filesystem::path& path);

// Waits (up to timeoutMs) until every child of this process has ended and been collected (none
// runs, none is left as a zombie). true when no child is left.
bool WaitUntilNoChildren(int timeoutMs);

// A fresh folder below the system temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace testenv
