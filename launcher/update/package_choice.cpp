#include "launcher/update/package_choice.h"

#include <algorithm>

namespace {

constexpr uint64_t kLargestIncrement = 1000000000;

uint64_t SizeOf(const std::set<std::string>& packageFiles,
                const std::map<std::string, ManifestPackage>& packages) {
    uint64_t sum = 0;
    for (const std::string& file : packageFiles) {
        auto found = packages.find(file);
        if (found != packages.end())
            sum += found->second.size;
    }
    return sum;
}

}  // namespace

std::set<std::string> ChoosePackages(const std::vector<FileToUpdate>& files,
                                     const std::map<std::string, ManifestPackage>& packages,
                                     std::vector<ManifestIncrement>& increments) {
    std::set<std::string> needed;
    for (const FileToUpdate& file : files)
        needed.emplace(file.packageFile);
    const ManifestIncrement* best = nullptr;
    for (ManifestIncrement& increment : increments) {
        increment.usable = std::all_of(files.begin(), files.end(), [&](const FileToUpdate& file) {
            return increment.files.contains(std::string(file.path));
        });
        if (increment.usable && increment.size < kLargestIncrement &&
            (!best || increment.size < best->size))
            best = &increment;
    }
    // With nothing to update every increment holds "all" files: none is wanted then.
    if (!files.empty() && best && SizeOf(needed, packages) >= best->size)
        return {best->packageFile};
    return needed;
}

uint64_t FillDownloadQueue(const std::set<std::string>& packageFiles,
                           const std::map<std::string, ManifestPackage>& packages,
                           CDownloadQueue& queue) {
    queue.clear();
    uint64_t total = 0;
    for (const std::string& file : packageFiles) {
        auto found = packages.find(file);
        if (found == packages.end())
            continue;
        CDownloadItem item;
        item.name = file;
        item.checksum = found->second.crc;
        item.sha256 = found->second.sha256;
        item.size = found->second.size;
        item.present = 0;
        item.remaining = item.size;
        total += item.size;
        queue.push_back(std::move(item));
    }
    return total;
}

uint64_t UnpackedBytes(const std::set<std::string>& packageFiles, const UpdateManifest& manifest) {
    uint64_t total = 0;
    std::set<std::string> counted;
    for (const auto& [path, file] : manifest.files) {
        const std::string& package = manifest.PackageFile(file);
        if (!packageFiles.contains(package))
            continue;
        total = total + file.size < total ? UINT64_MAX : total + file.size;
        counted.insert(package);
    }
    for (const std::string& package : packageFiles) {
        if (counted.contains(package))
            continue;
        uint64_t size = 0;
        if (auto found = manifest.packages.find(package); found != manifest.packages.end())
            size = found->second.size;
        for (const ManifestIncrement& increment : manifest.increments)
            if (increment.packageFile == package)
                size = increment.size;
        total = total + size < total ? UINT64_MAX : total + size;
    }
    return total;
}
