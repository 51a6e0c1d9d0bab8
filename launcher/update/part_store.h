#pragma once
// The bytes of files being downloaded, one part file each, with the running size and CRC-32 of
// what is held. A part goes to its part file as soon as it arrives (nothing is kept in memory, so
// memory does not grow with a file's size), and the part files are synced when the store is
// flushed (at every stop), so an interrupted download resumes from them at the next start.
// Not locked itself: its owner serialises the calls.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/files/file.h"

class CBuffer;

class CPartStore {
public:
    struct Info {
        uint64_t length = 0;    // bytes held
        uint32_t checksum = 0;  // CRC-32 of the bytes held
    };

    // Registers the file at `path` (its part file's bytes count as held) and appends `length`
    // bytes of `part` when given. The part's block is freed once written. False when the file is
    // sealed, or when the part cannot be written (the part file then keeps what it held before,
    // and LastError says why).
    bool Add(const std::string& path, CBuffer* part, uint32_t length);
    bool Find(const std::string& path, Info& info) const;
    // Forgets what is held: the part file is removed, so that the file starts again from empty.
    void Reset(const std::string& path);
    // The file is complete: further parts are refused.
    void Seal(const std::string& path);
    // The file was unpacked or written: the entry holds nothing any more, and its part file goes.
    void Consume(const std::string& path);
    // The held bytes of a file that is neither missing nor consumed (for small files only: the
    // whole file is read into memory). False when they cannot all be read.
    bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) const;
    // The held length of a file whose part file holds exactly that many bytes, so that the file
    // can be read from disk; false when it is missing, consumed or its part file disagrees.
    bool Readable(const std::string& path, uint64_t& length) const;
    // Syncs every part file written since the last flush.
    void Flush();

    const std::string& LastError() const { return lastError_; }

private:
    struct Entry {
        Info held;
        bool consumed = false;
        bool sealed = false;
        bool unsynced = false;
    };

    bool Append(const std::string& path, Entry& entry, const CBuffer& part, uint32_t length);
    // Closes the kept part file when it is `path`'s (any path when empty).
    void CloseWriter(const std::string& path = {});
    static void Sync(const std::string& path);

    std::map<std::string, Entry> entries_;
    // The part file written last stays open for its next part: a file arrives in many parts, one
    // after the other, and opening it (its folders checked on the way) each time cost more system
    // calls than the write. One at most, so that no number of files keeps handles open.
    std::string writerPath_;
    plat::FileHandle writer_;
    std::string lastError_;
};
