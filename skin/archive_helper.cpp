/*
 * Unpacks a RAR archive held in memory into a map from archive name to file bytes, and looks files
 * up by a normalised path. LoadFromMemory fills the map entry by entry from the reader, and Put
 * adds or replaces single entries directly. Find passes the requested path through
 * NormalizeArchivePath before the lookup, and both GetFile overloads copy what Find returns.
 * Stored names are never normalised, so a lookup only hits names that are already in normalised
 * form.
 */
#include "skin/archive_helper.h"

#include <utility>

#include "common/archive/rar_file.h"
#include "common/archive/read_stream.h"

namespace {

// Paths longer than this are cut to this many characters before any ".." is resolved.
constexpr size_t kMaxPathChars = 1023;

}  // namespace

std::string NormalizeArchivePath(const std::string& path) {
    std::string in = path.substr(0, kMaxPathChars);
    std::string out;
    out.reserve(in.size());
    size_t start = 0;
    // Splits on backslashes and rebuilds the path segment by segment. For "x\y\..\z", out grows to
    // "x\y\"; then ".." finds the backslash at index 1 and cuts out to "x"; the separator makes it
    // "x\", and "z" gives "x\z".
    while (start <= in.size()) {
        size_t end = in.find('\\', start);
        bool hasSeparator = end != std::string::npos;
        if (!hasSeparator)
            end = in.size();
        std::string segment = in.substr(start, end - start);
        if (segment == "..") {
            // out ends with "previous\" (or is empty): cut back to the backslash in front of the
            // previous segment; the backslash after ".." is then copied as usual.
            size_t cut = 0;
            // When out holds fewer than two characters (empty or a lone backslash), there is no
            // previous segment to cut back to, so out is emptied. A leading "..", as in "..\a",
            // therefore leaves "\a", and the erase below turns that into "a".
            if (out.size() >= 2) {
                size_t back = out.rfind('\\', out.size() - 2);
                cut = back == std::string::npos ? 0 : back;
            }
            out.resize(cut);
        } else {
            out += segment;
        }
        if (!hasSeparator)
            break;
        out += '\\';
        start = end + 1;
    }
    // Only one leading backslash is removed. A path such as "a\..\b" collapses to "\b" here and
    // ends as "b".
    if (!out.empty() && out[0] == '\\')
        out.erase(0, 1);
    return out;
}

void CArchiveHelperRar::Put(const std::string& name, std::vector<uint8_t> bytes) {
    // Replaces any existing entry of the same name.
    files_[name] = std::move(bytes);
}

const std::vector<uint8_t>* CArchiveHelperRar::Find(const std::string& path) const {
    auto it = files_.find(NormalizeArchivePath(path));
    // The pointer is into the map node itself, so it stays valid until that entry is replaced or
    // erased or the map is cleared.
    return it == files_.end() ? nullptr : &it->second;
}

bool CArchiveHelperRar::GetFile(const std::string& path, std::vector<uint8_t>& out) const {
    const std::vector<uint8_t>* bytes = Find(path);
    if (!bytes)
        return false;
    out = *bytes;
    return true;
}

bool CArchiveHelperRar::GetFile(const std::string& path, std::string& out) const {
    const std::vector<uint8_t>* bytes = Find(path);
    if (!bytes)
        return false;
    out.assign(bytes->begin(), bytes->end());
    return true;
}

bool CArchiveHelperRar::LoadFromMemory(const void* data, uint32_t size) {
    // The memory stream takes an int32_t size, so larger sizes are refused before the map is
    // touched.
    if (!data || size == 0 || size > uint32_t(INT32_MAX))
        return false;
    files_.clear();
    // The caller's bytes outlive the archive read here: no copy of them is needed.
    CRarFile rar;
    if (!rar.Open(new CMemViewReadStream(data, int32_t(size))))
        return false;
    for (;;) {
        // A reader failure ends the load, and the entries read before it stay in the map.
        if (!rar.ExtractNext())
            return false;
        std::string name = rar.GetCurrentName();
        // An empty name marks the end of the archive.
        if (name.empty())
            return true;
        // Names ending in a backslash are folders and carry no data.
        if (name.back() == '\\')
            continue;
        const CBuffer& bytes = rar.GetCurrentData();
        const uint8_t* begin = bytes.GetData();
        // A null data pointer stores an empty file rather than skipping the name.
        files_[name] =
            begin ? std::vector<uint8_t>(begin, begin + bytes.GetLength()) : std::vector<uint8_t>();
    }
}
