#pragma once
// A small memory file system mounted on a folder, for tests of what a full disk does. Only root
// can mount one; Mounted() is false otherwise (with the reason), and the test should skip.
#include <cstddef>
#include <filesystem>
#include <string>

namespace testenv {

class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& folder, size_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string why_;
};

// The process's resident size and its peak since the last ResetPeakResident, in bytes.
size_t ResidentBytes();
size_t PeakResidentBytes();
// Starts a new peak at the current resident size; false when the system cannot.
bool ResetPeakResident();

}  // namespace testenv
