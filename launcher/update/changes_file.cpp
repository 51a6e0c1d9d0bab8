/*
 * Keeps a flat file of little-endian 32-bit values in the install folder: four version slots, then
 * the ids of one-time actions already run. Load reads it into values_ and copies the ids into
 * applied_ for lookup. ShouldApply tests the recorded version against an inclusive text range and
 * the id against that set. MarkApplied and RecordVersion change values_ and rewrite the whole file
 * through Save. Load must run first, because the other methods index the four version slots it
 * guarantees.
 */
#include "launcher/update/changes_file.h"

#include <algorithm>
#include <limits>

#include "platform/files/file.h"
#include "platform/files/replace_file.h"

ActionVersion ParseActionVersion(const std::string& text) {
    ActionVersion version{0, 0, 0, 0};
    size_t slot = 0;
    size_t start = 0;
    // start goes past text.size() only after the last piece, so an empty text leaves all four
    // slots 0.
    while (slot < version.size() && start <= text.size()) {
        size_t end = text.find('.', start);
        if (end == std::string::npos)
            end = text.size();
        // Empty pieces fill no slot: "1..2" gives {1,2,0,0}.
        if (end > start) {
            uint64_t value = 0;
            for (size_t i = start; i < end && text[i] >= '0' && text[i] <= '9'; ++i)
                value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(text[i] - '0'),
                                           std::numeric_limits<uint32_t>::max());
            version[slot++] = static_cast<uint32_t>(value);
        }
        start = end + 1;
    }
    return version;
}

CChangesFile::CChangesFile(std::string installFolder, std::function<void(const std::string&)> log)
    : path_(std::move(installFolder) + "/" + kChangesFileName), log_(std::move(log)) {}

void CChangesFile::Log(const std::string& line) const {
    if (log_)
        log_(line);
}

void CChangesFile::Load() {
    values_.clear();
    applied_.clear();
    tooLarge_ = false;
    plat::FileHandle file;
    if (file.Open(path_, plat::FileOpen::ReadExistingNoLink)) {
        const int64_t size = file.Size();
        if (size > static_cast<int64_t>(kMaxBytes)) {
            tooLarge_ = true;
            Log(std::string(kChangesFileName) + ": " + std::to_string(size) +
                " bytes, more than the " + std::to_string(kMaxBytes) +
                " read; recorded actions are not run and nothing is recorded");
        }
        // Only the first kMaxBytes are read; a negative size gives an empty buffer.
        std::vector<uint8_t> bytes(
            static_cast<size_t>(std::clamp<int64_t>(size, 0, static_cast<int64_t>(kMaxBytes))));
        size_t have = 0;
        // Read may return fewer bytes than asked; a failure or zero bytes ends the loop with what
        // has arrived.
        while (have < bytes.size()) {
            uint32_t got = 0;
            if (!file.Read(bytes.data() + have, static_cast<uint32_t>(bytes.size() - have), &got) ||
                got == 0)
                break;
            have += got;
        }
        // i + 4 <= have drops a trailing partial value.
        for (size_t i = 0; i + 4 <= have; i += 4) {
            const uint32_t value = static_cast<uint32_t>(bytes[i]) |
                                   static_cast<uint32_t>(bytes[i + 1]) << 8 |
                                   static_cast<uint32_t>(bytes[i + 2]) << 16 |
                                   static_cast<uint32_t>(bytes[i + 3]) << 24;
            values_.push_back(value);
            // A damaged file may list an id twice or list 0: neither is taken as a new record.
            if (values_.size() > 4)
                applied_.insert(value);
        }
    }
    // Guarantees the four version slots that ShouldApply and RecordVersion index.
    if (values_.size() < 4)
        values_.resize(4, 0);
}

bool CChangesFile::Save() {
    if (tooLarge_)
        return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(values_.size() * 4);
    for (const uint32_t value : values_)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    std::string error;
    if (!plat::ReplaceFileAtomically(path_, bytes.data(), bytes.size(), error)) {
        Log(std::string(kChangesFileName) + " could not be written: " + error);
        return false;
    }
    return true;
}

bool CChangesFile::ShouldApply(uint32_t id, const std::string& verStart,
                               const std::string& verEnd) const {
    // Arrays compare component by component: a recorded {1,2,3,0} against verStart "1.2"
    // ({1,2,0,0}) is not below it, so it passes.
    if (values_[0] != 0 || values_[1] != 0 || values_[2] != 0) {
        const ActionVersion recorded{values_[0], values_[1], values_[2], values_[3]};
        if (!verStart.empty() && recorded < ParseActionVersion(verStart))
            return false;
        if (!verEnd.empty() && ParseActionVersion(verEnd) < recorded)
            return false;
    }
    // Id 0 depends only on the version range, never on the set.
    if (id == 0)
        return true;
    // Ids beyond what was read may be among them: none counts as new.
    return !tooLarge_ && !applied_.contains(id);
}

void CChangesFile::MarkApplied(uint32_t id) {
    if (id == 0 || tooLarge_)
        return;
    // insert's second is false for a known id, so values_ never holds it twice; Save still runs.
    if (applied_.insert(id).second)
        values_.push_back(id);
    Save();
}

void CChangesFile::RecordVersion(const ActionVersion& version) {
    if (tooLarge_)
        return;
    // Overwrites only slots 0-3, and the ids after them stay.
    std::copy(version.begin(), version.end(), values_.begin());
    Save();
}
