#pragma once
// Which packages to download for the files that need updating, and the download queue made of
// them.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/update/download_item.h"
#include "launcher/update/manifest_records.h"

// Both names point into the manifest the file was found in, which must outlive this: on a fresh
// install every file of the manifest is to be updated.
struct FileToUpdate {
    std::string_view path;  // lower-cased relative path
    std::string_view packageFile;
};

// The packages of the files, or a single increment instead when one holds every file and is not
// larger than those packages together (the smallest such increment; of equal ones the first).
// Increments of 1,000,000,000 bytes or more are never chosen. Marks each increment usable or not.
std::set<std::string> ChoosePackages(const std::vector<FileToUpdate>& files,
                                     const std::map<std::string, ManifestPackage>& packages,
                                     std::vector<ManifestIncrement>& increments);

// Replaces the queue with one item per package that has a record, in the set's (name) order:
// nothing present yet, everything remaining. Returns the bytes to download.
uint64_t FillDownloadQueue(const std::set<std::string>& packageFiles,
                           const std::map<std::string, ManifestPackage>& packages,
                           CDownloadQueue& queue);

// The bytes the files of `packageFiles` take once unpacked, as the manifest gives their sizes; a
// package whose files it does not list counts with its own size.
uint64_t UnpackedBytes(const std::set<std::string>& packageFiles, const UpdateManifest& manifest);
