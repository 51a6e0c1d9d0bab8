/*
 * Mounts a size-capped tmpfs over a folder for the object's lifetime. Reads the resident and peak
 * resident sizes, given in kB, from /proc/self/status.
 */
#include "tests/support/small_file_system.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace testenv {

SmallFileSystem::SmallFileSystem(const std::filesystem::path& folder, size_t bytes)
    : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    // On failure the strerror text is kept in why_ and the destructor leaves the folder alone.
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
        mounted_ = true;
    } else {
        why_ = std::string("cannot mount a small file system: ") + std::strerror(errno);
    }
}

SmallFileSystem::~SmallFileSystem() {
    if (mounted_)
        ::umount2(folder_.c_str(), MNT_DETACH);
}

namespace {

size_t StatusField(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // A line must begin with the field and a colon. stoull skips the spaces and stops at "
        // kB", so "VmRSS:  2048 kB" gives 2097152. A missing field gives 0.
        if (line.rfind(field + ":", 0) == 0)
            return size_t(std::stoull(line.substr(field.size() + 1))) * 1024;
    }
    return 0;
}

}  // namespace

size_t ResidentBytes() {
    return StatusField("VmRSS");
}

size_t PeakResidentBytes() {
    return StatusField("VmHWM");
}

bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    // Writing 5 to clear_refs resets the process's peak resident size.
    clear << "5";
    clear.flush();
    return bool(clear);
}

}  // namespace testenv
