#pragma once
// The process-wide map of the resource archive: every file of the archive built into the
// launcher, unpacked once at start-up and served by its archive name ("theme_plumo\config.xml").
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CArchiveHelperRar {
public:
    using FileMap = std::map<std::string, std::vector<uint8_t>>;

    // Reads a RAR archive held in memory into the map (cleared first). Folders are skipped; a later
    // entry of the same name replaces an earlier one. On a reader failure the result is false and
    // the files read so far stay.
    bool LoadFromMemory(const void* data, uint32_t size);

    // Copies the bytes stored under the normalised path into out. A miss leaves out unchanged.
    bool GetFile(const std::string& path, std::vector<uint8_t>& out) const;
    // Same, as text.
    bool GetFile(const std::string& path, std::string& out) const;
    // The stored bytes without a copy, or null.
    const std::vector<uint8_t>* Find(const std::string& path) const;

    // Name order, names as the archive holds them.
    const FileMap& Files() const { return files_; }
    // Adds or replaces one file (used by the loader and by tests that build a map by hand).
    void Put(const std::string& name, std::vector<uint8_t> bytes);
    void Clear() { files_.clear(); }

private:
    FileMap files_;
};

// Resolves ".." segments (each removes the segment before it) and drops one leading backslash;
// everything else, letter case and forward slashes included, stays as given. At most 1023
// characters of the path are considered.
std::string NormalizeArchivePath(const std::string& path);

// Reference-counted access to the one instance of T in the process: the first holder creates it,
// the last one destroys it. Taken and dropped on the main thread only, so the count is plain.
template <class T>
class singleton_ptr {
public:
    singleton_ptr() {
        if (count_++ == 0)
            instance_ = new T();
    }
    ~singleton_ptr() {
        if (--count_ == 0) {
            delete instance_;
            instance_ = nullptr;
        }
    }
    singleton_ptr(const singleton_ptr&) : singleton_ptr() {}
    singleton_ptr& operator=(const singleton_ptr&) { return *this; }

    T* get() const { return instance_; }
    T* operator->() const { return instance_; }
    T& operator*() const { return *instance_; }

    // Number of holders alive (for diagnostics and tests).
    static int use_count() { return count_; }

private:
    static inline int count_ = 0;
    static inline T* instance_ = nullptr;
};
