#include "tools/publisher/package_plan.h"

#include <algorithm>
#include <map>

#include "tools/publisher/short_digest.h"

namespace {

// Headers and directory records of one entry, in the larger of the two formats (ZIP: local header
// of 30 bytes and directory record of 46, each with the name).
uint64_t EntryCost(const GameEntry& entry) {
    return entry.size + 76 + 2 * entry.path.size();
}
// The archive's own start and end records.
constexpr uint64_t kArchiveOverhead = 64;
// The ZIP end record counts entries in 16 bits.
constexpr size_t kMaxEntriesPerPackage = 0xFFFF;
// Whether a split may fall before this entry, decided by its name alone: with a chance of its
// cost in half the budget, so that, past the least fill, a package ends after about half the
// budget more, and a split moved by a changed file meets the old splits again soon after it.
bool IsBoundary(const GameEntry& entry, uint64_t cost, uint64_t budget) {
    const uint64_t draw = std::stoull(ShortDigest(entry.path).substr(0, 8), nullptr, 16);
    return draw * std::max<uint64_t>(budget / 2, 1) < (cost << 32);
}

std::string GroupSlug(const std::string& group) {
    std::string slug;
    for (char c : group) {
        if (slug.size() == 40)
            break;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            slug += c;
        else if (c >= 'A' && c <= 'Z')
            slug += static_cast<char>(c - 'A' + 'a');
        else
            slug += '_';
    }
    return group.empty() ? std::string("top") : slug;
}

}  // namespace

bool PlanPackages(const std::vector<GameEntry>& entries, const PublishOptions& options,
                  std::vector<PlannedPackage>& packages, std::string& error) {
    // Groups in the order their first entry appears.
    std::vector<std::string> order;
    std::map<std::string, std::vector<size_t>> groups;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string group = TopLevelFolder(entries[i]);
        auto [it, fresh] = groups.try_emplace(group);
        if (fresh)
            order.push_back(group);
        it->second.push_back(i);
    }

    packages.clear();
    const uint64_t budget = options.packageBudget;
    for (const std::string& group : order) {
        const auto mark = options.marks.find(group);
        const std::string type = mark == options.marks.end() ? "full" : mark->second.type;
        PlannedPackage current{group, type, {}, {}};
        uint64_t used = kArchiveOverhead;
        for (const size_t index : groups[group]) {
            const GameEntry& entry = entries[index];
            const uint64_t cost = EntryCost(entry);
            if (cost + kArchiveOverhead > kMaxPackageBytes) {
                error = entry.path + ": " + std::to_string(entry.size) +
                        " bytes do not fit a package the launcher accepts (2 GiB at most)";
                return false;
            }
            const bool full = used + cost > budget ||
                              current.entries.size() == kMaxEntriesPerPackage ||
                              (used >= budget / 4 && IsBoundary(entry, cost, budget));
            if (!current.entries.empty() && full) {
                packages.push_back(std::move(current));
                current = PlannedPackage{group, type, {}, {}};
                used = kArchiveOverhead;
            }
            current.entries.push_back(index);
            used += cost;
        }
        if (!current.entries.empty())
            packages.push_back(std::move(current));
    }
    return true;
}

std::string PackageFileName(const PlannedPackage& package, const std::vector<GameEntry>& entries,
                            PackageFormat format) {
    const char* extension = format == PackageFormat::Zip ? "zip" : "rar";
    std::string identity = extension;
    identity += '\n';
    for (const size_t index : package.entries) {
        const GameEntry& entry = entries[index];
        identity += entry.path;
        identity += '\0';
        identity += entry.isFolder ? "folder"
                                   : std::to_string(entry.size) + ":" + std::to_string(entry.crc) +
                                         ":" + std::to_string(entry.mode);
        identity += '\n';
    }
    const std::string hex = ShortDigest(identity);
    return GroupSlug(package.group) + "-" + hex + "." + extension;
}
