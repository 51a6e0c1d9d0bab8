#pragma once
// "changes.dat" in the install folder: the client version the installation had when the server's
// one-time repairs last ran, then the ids of the repairs already carried out. Unsigned 32-bit
// little-endian values, no header: major, minor, build, revision, then the ids in the order they
// were applied (never 0, never twice).
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

inline constexpr const char* kChangesFileName = "changes.dat";

// Four version components. A dotted text is split at "." (empty pieces skipped); the first four
// pieces are read as decimal numbers from their leading digits (none: 0; too large: the largest
// value); missing pieces are 0.
using ActionVersion = std::array<uint32_t, 4>;
ActionVersion ParseActionVersion(const std::string& text);

class CChangesFile {
public:
    // Files above this are not read whole: ids beyond it could not be told apart from new ones.
    static constexpr size_t kMaxBytes = 256u << 10;

    CChangesFile(std::string installFolder, std::function<void(const std::string&)> log);

    // Reads the file; a missing or short file gives zeros in the version slots, a trailing partial
    // value is ignored. A file above kMaxBytes is read no further: it is then held as unknown, so
    // that no recorded action runs again and nothing is written over it.
    void Load();
    // Replaces the file at once with the values (never written through a link at its name).
    bool Save();

    // The recorded version is unset while its first three components are 0; an unset version
    // lets every range pass. Bounds are inclusive and empty texts are no bound.
    bool ShouldApply(uint32_t id, const std::string& verStart, const std::string& verEnd) const;
    // Records a non-zero id once and saves; 0 is never recorded.
    void MarkApplied(uint32_t id);
    // Stores the version and saves.
    void RecordVersion(const ActionVersion& version);

    const std::vector<uint32_t>& Values() const { return values_; }
    bool TooLarge() const { return tooLarge_; }

private:
    void Log(const std::string& line) const;

    std::string path_;
    std::function<void(const std::string&)> log_;
    std::vector<uint32_t> values_;
    std::unordered_set<uint32_t> applied_;
    bool tooLarge_ = false;
};
