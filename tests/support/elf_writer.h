#pragma once
// Minimal ELF programs and libraries with chosen dynamic sections, and loader caches naming them:
// enough for the library check to read, never meant to run.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testenv {

struct ElfLayout {
    bool is64Bit = true;
    bool bigEndian = false;
    uint16_t machine = 62;  // x86-64
    uint16_t type = 3;      // a shared object; 2 for a fixed-address program
    std::vector<std::string> needed;
    std::optional<std::string> rpath;
    std::optional<std::string> runpath;
};

// The file's bytes. The dynamic section and its string table come last, after one loaded segment
// that covers the whole file at an address other than its offset.
std::vector<uint8_t> BuildElf(const ElfLayout& layout);
// Writes the file, creating its folder.
void WriteElf(const std::filesystem::path& path, const ElfLayout& layout);

struct CacheEntryLayout {
    std::string name;
    std::string path;
    uint32_t flags = 0x0303;  // a 64-bit x86-64 library
};
std::vector<uint8_t> BuildLoaderCache(const std::vector<CacheEntryLayout>& entries);

}  // namespace testenv
