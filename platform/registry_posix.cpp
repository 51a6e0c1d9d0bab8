// Layout on disk: one folder per key below the root's folder, named after the key's name folded
// to lower case and escaped; inside it ".key" holds the key's own name and its values, ".lock"
// serialises writers across processes. Subkey folders never start with a dot, so they cannot
// collide with these files. The ".key" format is binary and length-prefixed (any code unit in a
// name or value survives) and carries a checksum so that a damaged file is recognised.
#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/files/file_lock_posix.h"
#include "platform/files/safe_file_name.h"
#include "platform/process/process.h"
#include "platform/registry.h"
#include "platform/sandbox_root.h"
#include "platform/text/text.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[6] = {'L', 'R', 'E', 'G', '1', '\n'};
constexpr size_t kHeaderSize = sizeof kMagic + 4 + 8;
constexpr size_t kMaxFolderName = 200;
constexpr const char* kDataFile = ".key";
constexpr const char* kLockFile = ".lock";

thread_local std::string t_lastError;

std::mutex g_locationMutex;
fs::path g_location[2];

void SetError(std::string text) {
    t_lastError = std::move(text);
}

fs::path DefaultLocation(RegRoot root) {
    if (const fs::path sandbox = SandboxRoot(); !sandbox.empty())
        return sandbox / "registry" / (root == RegRoot::LocalMachine ? "machine" : "user");
    if (root == RegRoot::LocalMachine)
        return "/var/lib/launcher-registry";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return fs::path(config) / "launcher-registry";
    const char* home = std::getenv("HOME");
    fs::path homePath;
    if (home && home[0] == '/') {
        homePath = home;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        homePath = entry->pw_dir;
    }
    if (homePath.empty())
        return {};
    return homePath / ".config" / "launcher-registry";
}

// Names compare without regard to case, over all of Unicode where the C.UTF-8 tables know it.
wchar_t FoldChar(wchar_t c) {
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? wchar_t(c + 32) : c;
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return utf8 ? wchar_t(towlower_l(wint_t(c), utf8)) : c;
}

std::wstring Fold(const std::wstring& name) {
    std::wstring out = name;
    for (wchar_t& c : out)
        c = FoldChar(c);
    return out;
}

bool KeepInFolderName(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ' ' ||
           c >= 0x80;
}

std::string FolderName(const std::wstring& component) {
    return detail::EscapeFileName(ToUtf8(Fold(component)), KeepInFolderName, kMaxFolderName);
}

std::vector<std::wstring> SplitKey(const std::wstring& key) {
    std::vector<std::wstring> parts;
    std::wstring current;
    for (wchar_t c : key) {
        if (c == L'\\') {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

fs::path KeyFolder(RegRoot root, const std::wstring& key) {
    fs::path folder = GetRegistryLocation(root);
    if (folder.empty())
        return {};
    for (const std::wstring& part : SplitKey(key))
        folder /= FolderName(part);
    return folder;
}

struct KeyData {
    std::wstring name;
    std::vector<std::pair<std::wstring, RegValue>> values;

    RegValue* Find(const std::wstring& valueName) {
        const std::wstring folded = Fold(valueName);
        for (auto& entry : values) {
            if (Fold(entry.first) == folded)
                return &entry.second;
        }
        return nullptr;
    }
};

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, const std::wstring& text) {
    PutU32(out, uint32_t(text.size()));
    for (wchar_t c : text)
        PutU32(out, uint32_t(c));
}

std::string Serialize(const KeyData& data) {
    std::string body;
    PutText(body, data.name);
    PutU32(body, uint32_t(data.values.size()));
    for (const auto& [name, value] : data.values) {
        body.push_back(char(value.type));
        PutText(body, name);
        if (value.type == RegType::Dword) {
            PutU32(body, value.dword);
        } else {
            PutText(body, value.text);
        }
    }
    std::string out(kMagic, sizeof kMagic);
    PutU32(out, uint32_t(body.size()));
    uint64_t sum = detail::Fnv1a64(body.data(), body.size());
    PutU32(out, uint32_t(sum));
    PutU32(out, uint32_t(sum >> 32));
    return out + body;
}

class Reader {
public:
    Reader(const std::string& bytes, size_t pos) : bytes_(bytes), pos_(pos) {}
    bool U32(uint32_t* v) {
        if (bytes_.size() - pos_ < 4)
            return false;
        *v = 0;
        for (int i = 0; i < 4; ++i)
            *v |= uint32_t(uint8_t(bytes_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool Byte(uint8_t* v) {
        if (pos_ >= bytes_.size())
            return false;
        *v = uint8_t(bytes_[pos_++]);
        return true;
    }
    bool Text(std::wstring* text) {
        uint32_t count = 0;
        if (!U32(&count) || (bytes_.size() - pos_) / 4 < count)
            return false;
        text->resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t unit = 0;
            U32(&unit);
            (*text)[i] = wchar_t(unit);
        }
        return true;
    }
    bool AtEnd() const { return pos_ == bytes_.size(); }

private:
    const std::string& bytes_;
    size_t pos_;
};

bool Parse(const std::string& bytes, KeyData* data) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return false;
    Reader header(bytes, sizeof kMagic);
    uint32_t length = 0, low = 0, high = 0;
    header.U32(&length);
    header.U32(&low);
    header.U32(&high);
    if (bytes.size() - kHeaderSize != length)
        return false;
    const uint64_t sum = detail::Fnv1a64(bytes.data() + kHeaderSize, length);
    if (sum != (uint64_t(high) << 32 | low))
        return false;

    Reader body(bytes, kHeaderSize);
    uint32_t count = 0;
    if (!body.Text(&data->name) || !body.U32(&count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t type = 0;
        std::pair<std::wstring, RegValue> entry;
        if (!body.Byte(&type) || type > uint8_t(RegType::Dword) || !body.Text(&entry.first))
            return false;
        entry.second.type = RegType(type);
        bool ok = entry.second.type == RegType::Dword ? body.U32(&entry.second.dword)
                                                      : body.Text(&entry.second.text);
        if (!ok)
            return false;
        data->values.push_back(std::move(entry));
    }
    return body.AtEnd();
}

// Unreadable (permission denied, too many open files, ...) says nothing about the file's
// content: the key is left alone. Only Corrupt content counts as damage.
enum class LoadResult { Ok, NoKey, Unreadable, Corrupt };

// *error for a key file that is something other than a plain file (a pipe, a folder, a socket).
constexpr int kNotPlainFile = -1;

bool ReadWholeFile(const fs::path& path, std::string* out, int* error) {
    // O_NONBLOCK: opening a pipe planted in place of the file must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = kNotPlainFile;
        ::close(fd);
        return false;
    }
    out->clear();
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = errno;
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        out->append(buffer, size_t(got));
    }
    ::close(fd);
    return true;
}

// *bytes (optional) receives the file's content, kept for a damaged file.
LoadResult LoadKey(const fs::path& folder, KeyData* data, std::string* rawBytes = nullptr) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(fs::symlink_status(folder, ec)))
        return LoadResult::NoKey;
    std::string bytes;
    int error = 0;
    if (!ReadWholeFile(folder / kDataFile, &bytes, &error)) {
        if (error == ENOENT)
            return LoadResult::Ok;  // a key without values
        SetError("cannot read registry file " + (folder / kDataFile).string() + ": " +
                 (error == kNotPlainFile ? "not a plain file" : std::strerror(error)));
        return LoadResult::Unreadable;
    }
    if (rawBytes)
        *rawBytes = bytes;
    if (!Parse(bytes, data)) {
        *data = KeyData{};
        SetError("corrupt registry file " + (folder / kDataFile).string());
        return LoadResult::Corrupt;
    }
    return LoadResult::Ok;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

// Makes a rename or a new entry in the folder durable.
void SyncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

constexpr const char* kTempPrefix = ".key.tmp.";
// A temporary file this old belongs to a writer that was killed: no write takes that long.
constexpr time_t kStaleTempSeconds = 10 * 60;

// Unique even when a killed writer's pid comes back: the random part differs.
fs::path TempName(const fs::path& folder) {
    static std::atomic<unsigned> counter{0};
    static const uint64_t salt = [] {
        uint64_t value = 0;
        int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (::read(fd, &value, sizeof value) != sizeof value)
                value = 0;
            ::close(fd);
        }
        return value ^ uint64_t(::time(nullptr)) ^ (uint64_t(getpid()) << 32);
    }();
    char tail[32];
    std::snprintf(tail, sizeof tail, "%016llx", static_cast<unsigned long long>(salt));
    return folder /
           (kTempPrefix + std::to_string(getpid()) + "." + std::to_string(counter++) + "." + tail);
}

// True when no process has this pid (it ended; its files are nobody's any more).
bool ProcessEnded(long pid) {
    return pid > 0 && pid <= 0x7FFFFFFF && !IsProcessRunning(int(pid));
}

// Leftovers of a writer or a deletion: entries of ours, of one kind, whose names start with
// prefix and then the pid of the process that made them. Calls leftover(path, pid, stat).
template <typename Leftover>
void ForEachLeftover(const fs::path& folder, const char* prefix, mode_t kind, Leftover leftover) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        struct stat st {};
        if (name.rfind(prefix, 0) != 0 || ::lstat(entry.path().c_str(), &st) != 0 ||
            (st.st_mode & S_IFMT) != kind || st.st_uid != geteuid()) {
            continue;
        }
        leftover(entry.path(), std::strtol(name.c_str() + std::strlen(prefix), nullptr, 10), st);
    }
}

// Removes temporary files of ours that writers killed mid-write left behind: those whose writer
// (named in the file name) has ended, and any old enough that no write can still be going on.
void RemoveStaleTemps(const fs::path& folder) {
    const time_t now = ::time(nullptr);
    ForEachLeftover(folder, kTempPrefix, S_IFREG,
                    [&](const fs::path& path, long writer, const struct stat& st) {
                        if (ProcessEnded(writer) || now - st.st_mtime > kStaleTempSeconds)
                            ::unlink(path.c_str());
                    });
}

// Writes the key file whole through a temporary file, so that a reader sees either the old
// or the new content and a crash leaves one of them.
bool SaveKey(const fs::path& folder, const KeyData& data) {
    RemoveStaleTemps(folder);
    const fs::path temp = TempName(folder);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        SetError("cannot write in " + folder.string() + ": " + std::strerror(errno));
        return false;
    }
    bool ok = WriteAll(fd, Serialize(data)) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.c_str(), (folder / kDataFile).c_str()) == 0;
    if (!ok) {
        SetError("cannot write " + (folder / kDataFile).string() + ": " + std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

uint32_t WaitMs(RegWait wait) {
    return wait == RegWait::NoWait ? 0 : detail::kLockWaitMs;
}

// Exclusive lock on one key's folder for a read-modify-write across processes. Only a process
// that may write the key can open its lock file, and the wait for another writer is bounded.
class KeyLock {
public:
    KeyLock(const fs::path& folder, RegWait wait) : lock_(folder / kLockFile, WaitMs(wait)) {
        if (!lock_.ok()) {
            SetError(errno == EWOULDBLOCK
                         ? "registry key " + folder.string() + " is locked by another process"
                         : "cannot lock " + folder.string() + ": " + std::strerror(errno));
        }
    }
    bool ok() const { return lock_.ok(); }

private:
    detail::ExclusiveFileLock lock_;
};

// A key's folder is a real folder, never a link to one elsewhere.
bool IsKeyFolder(const fs::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates every missing key along the path, each with its own name as given.
bool CreateKeyFolders(RegRoot root, const std::wstring& key, fs::path* leaf) {
    fs::path folder = GetRegistryLocation(root);
    if (folder.empty()) {
        SetError("no registry location");
        return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        SetError("cannot create registry folder " + folder.string());
        return false;
    }
    for (const std::wstring& part : SplitKey(key)) {
        folder /= FolderName(part);
        if (IsKeyFolder(folder))
            continue;
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            SetError("cannot create key " + folder.string() + ": " + std::strerror(errno));
            return false;
        }
        // Something else in the key's place (a link, a file) is never written through.
        if (!IsKeyFolder(folder)) {
            SetError("cannot create key " + folder.string() + ": not a folder");
            return false;
        }
        SyncFolder(folder.parent_path());
        KeyLock lock(folder, RegWait::Bounded);
        if (!lock.ok())
            return false;
        KeyData data;
        if (LoadKey(folder, &data) == LoadResult::Ok && data.name.empty()) {
            data.name = part;
            if (!SaveKey(folder, data))
                return false;
        }
    }
    *leaf = folder;
    return true;
}

// The folder of an existing key that a write may change: every folder from the root's down is a
// real folder, so no write lands where a link points. Empty (with the error set) otherwise.
fs::path WritableKeyFolder(RegRoot root, const std::wstring& key) {
    fs::path folder = GetRegistryLocation(root);
    if (folder.empty()) {
        SetError("no such key");
        return {};
    }
    for (const std::wstring& part : SplitKey(key)) {
        folder /= FolderName(part);
        if (!IsKeyFolder(folder)) {
            SetError("no such key");
            return {};
        }
    }
    return folder;
}

// A copy of a damaged key file is kept beside the key for inspection; the damaged file itself
// stays in place until its replacement is fully on disk.
void KeepCorruptCopy(const fs::path& folder, const std::string& bytes) {
    const fs::path aside =
        folder / (".key.corrupt." + std::to_string(::time(nullptr)) + "." +
                  TempName(folder).filename().string().substr(std::strlen(kTempPrefix)));
    int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const bool ok = WriteAll(fd, bytes);
    ::close(fd);
    if (!ok)
        ::unlink(aside.c_str());
}

template <typename Change>
bool ModifyKey(RegRoot root, const std::wstring& key, bool create, RegWait wait, Change change) {
    fs::path folder;
    if (create) {
        if (!CreateKeyFolders(root, key, &folder))
            return false;
    } else {
        folder = WritableKeyFolder(root, key);
        if (folder.empty())
            return false;
    }
    KeyLock lock(folder, wait);
    if (!lock.ok())
        return false;
    KeyData data;
    std::string bytes;
    switch (LoadKey(folder, &data, &bytes)) {
        case LoadResult::NoKey:
            SetError("key was deleted");
            return false;
        case LoadResult::Unreadable:
            return false;  // its values may be fine: never replaced by a partial set
        case LoadResult::Corrupt:
            KeepCorruptCopy(folder, bytes);
            data = KeyData{};
            break;
        case LoadResult::Ok:
            break;
    }
    if (data.name.empty()) {
        auto parts = SplitKey(key);
        if (!parts.empty())
            data.name = parts.back();
    }
    if (!change(data))
        return false;
    return SaveKey(folder, data);
}

std::wstring UnescapeFolderName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size()) {
            out.push_back(char(std::strtol(name.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(name[i]);
        }
    }
    return FromUtf8(out);
}

}  // namespace

void SetRegistryLocation(RegRoot root, const fs::path& folder) {
    std::lock_guard<std::mutex> lock(g_locationMutex);
    g_location[root == RegRoot::LocalMachine ? 1 : 0] = folder;
}

fs::path GetRegistryLocation(RegRoot root) {
    {
        std::lock_guard<std::mutex> lock(g_locationMutex);
        const fs::path& set = g_location[root == RegRoot::LocalMachine ? 1 : 0];
        if (!set.empty())
            return set;
    }
    return DefaultLocation(root);
}

std::string RegLastError() {
    return t_lastError;
}

bool RegKeyExists(RegRoot root, const std::wstring& key) {
    const fs::path folder = KeyFolder(root, key);
    std::error_code ec;
    return !folder.empty() && fs::is_directory(fs::symlink_status(folder, ec));
}

bool RegCreateKey(RegRoot root, const std::wstring& key) {
    fs::path folder;
    if (!CreateKeyFolders(root, key, &folder))
        return false;
    // The key may exist from before: prove that it can be written now.
    const fs::path probe = TempName(folder);
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        SetError("key cannot be written: " + folder.string() + ": " + std::strerror(errno));
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

namespace {

constexpr const char* kDeletedPrefix = ".deleted.";

// A deletion renames the key away first; the folder of one that a kill interrupted (its process
// is gone) holds nothing anyone can reach any more, so the next deletion beside it finishes it.
void FinishInterruptedDeletions(const fs::path& parent) {
    ForEachLeftover(parent, kDeletedPrefix, S_IFDIR,
                    [](const fs::path& path, long deleter, const struct stat&) {
                        std::error_code ec;
                        if (ProcessEnded(deleter))
                            fs::remove_all(path, ec);
                    });
}

}  // namespace

bool RegDeleteKey(RegRoot root, const std::wstring& key) {
    if (SplitKey(key).empty()) {
        SetError("the root key cannot be deleted");
        return false;
    }
    const fs::path folder = WritableKeyFolder(root, key);
    if (folder.empty())
        return false;
    std::error_code ec;
    FinishInterruptedDeletions(folder.parent_path());
    // Renamed away first so that the key and its subkeys vanish at one instant.
    static std::atomic<unsigned> counter{0};
    const fs::path doomed = folder.parent_path() / (kDeletedPrefix + std::to_string(getpid()) +
                                                    "." + std::to_string(counter++));
    if (::rename(folder.c_str(), doomed.c_str()) != 0) {
        SetError("cannot delete key " + folder.string() + ": " + std::strerror(errno));
        return false;
    }
    SyncFolder(folder.parent_path());
    fs::remove_all(doomed, ec);
    return true;
}

std::optional<RegValue> RegGetValue(RegRoot root, const std::wstring& key,
                                    const std::wstring& name) {
    KeyData data;
    if (LoadKey(KeyFolder(root, key), &data) != LoadResult::Ok)
        return std::nullopt;
    if (const RegValue* value = data.Find(name))
        return *value;
    return std::nullopt;
}

bool RegSetValue(RegRoot root, const std::wstring& key, const std::wstring& name,
                 const RegValue& value) {
    return ModifyKey(root, key, true, RegWait::Bounded, [&](KeyData& data) {
        if (RegValue* existing = data.Find(name)) {
            *existing = value;
        } else {
            data.values.emplace_back(name, value);
        }
        return true;
    });
}

bool RegDeleteValue(RegRoot root, const std::wstring& key, const std::wstring& name) {
    return ModifyKey(root, key, false, RegWait::Bounded, [&](KeyData& data) {
        const std::wstring folded = Fold(name);
        for (auto it = data.values.begin(); it != data.values.end(); ++it) {
            if (Fold(it->first) == folded) {
                data.values.erase(it);
                return true;
            }
        }
        SetError("no such value");
        return false;
    });
}

bool RegUpdateValues(RegRoot root, const std::wstring& key,
                     const std::function<bool(RegValueList& values)>& change, RegWait wait) {
    return ModifyKey(root, key, false, wait, [&](KeyData& data) { return change(data.values); });
}

std::optional<RegValueList> RegReadValues(RegRoot root, const std::wstring& key) {
    KeyData data;
    switch (LoadKey(KeyFolder(root, key), &data)) {
        case LoadResult::NoKey:
            SetError("no such key");
            return std::nullopt;
        case LoadResult::Unreadable:
            return std::nullopt;
        case LoadResult::Corrupt:
        case LoadResult::Ok:
            break;
    }
    return std::move(data.values);
}

std::vector<std::wstring> RegListValues(RegRoot root, const std::wstring& key) {
    KeyData data;
    std::vector<std::wstring> names;
    if (LoadKey(KeyFolder(root, key), &data) != LoadResult::Ok)
        return names;
    for (const auto& entry : data.values)
        names.push_back(entry.first);
    return names;
}

std::vector<std::wstring> RegListSubkeys(RegRoot root, const std::wstring& key) {
    std::vector<std::wstring> names;
    const fs::path folder = KeyFolder(root, key);
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(fs::symlink_status(folder, ec)))
        return names;
    std::vector<std::pair<std::string, std::wstring>> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.empty() || file[0] == '.' || !entry.is_directory(ec) || entry.is_symlink(ec))
            continue;
        KeyData data;
        LoadKey(entry.path(), &data);
        found.emplace_back(file, data.name.empty() ? UnescapeFolderName(file) : data.name);
    }
    std::sort(found.begin(), found.end());
    for (auto& item : found)
        names.push_back(std::move(item.second));
    return names;
}

std::optional<std::wstring> RegGetString(RegRoot root, const std::wstring& key,
                                         const std::wstring& name) {
    auto value = RegGetValue(root, key, name);
    if (!value || value->type == RegType::Dword)
        return std::nullopt;
    return value->text;
}

std::optional<uint32_t> RegGetDword(RegRoot root, const std::wstring& key,
                                    const std::wstring& name) {
    auto value = RegGetValue(root, key, name);
    if (!value || value->type != RegType::Dword)
        return std::nullopt;
    return value->dword;
}

bool RegSetString(RegRoot root, const std::wstring& key, const std::wstring& name,
                  const std::wstring& text) {
    RegValue value;
    value.type = RegType::String;
    value.text = text;
    return RegSetValue(root, key, name, value);
}

bool RegSetDword(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t value) {
    RegValue v;
    v.type = RegType::Dword;
    v.dword = value;
    return RegSetValue(root, key, name, v);
}

}  // namespace plat
