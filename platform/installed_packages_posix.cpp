/*
 * Finds which requested packages the dpkg status file does not list as installed.
 * QueryInstalledPackages locates the file through PackageStatusPath, checks that it exists, is a
 * regular file and is within the size cap, reads it whole and passes the text to
 * PackagesNotInstalled. That function parses the stanzas into a map from package to installed
 * architectures, then checks each requested name against it, using IsValidPackageName as a gate.
 */
#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/installed_packages.h"
#include "platform/sandbox_root.h"

namespace fs = std::filesystem;

namespace plat {

namespace {

bool NameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Unlike NameChar, this rejects '+' and '.'.
bool ArchitectureChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Strips space, tab and CR, so CRLF lines and whitespace-only lines (which return empty) are
// handled.
std::string Trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

struct Stanza {
    std::string package;
    std::string architecture;
    std::string status;
};

// "want flag status": the package is there when its status word is "installed" and no error
// flag is set.
bool Installed(const std::string& status) {
    // "install ok installed" gives want "install", flag "ok", state "installed", so true; fewer
    // than three words leave later strings empty, so false.
    std::istringstream words(status);
    std::string want, flag, state;
    words >> want >> flag >> state;
    return flag == "ok" && state == "installed";
}

}  // namespace

bool IsValidPackageName(const std::string& name) {
    const size_t colon = name.find(':');
    // With no colon, substr(0, npos) yields the whole name.
    const std::string package = name.substr(0, colon);
    if (package.size() < 2 || package.size() > 128)
        return false;
    if (!((package[0] >= 'a' && package[0] <= 'z') || (package[0] >= '0' && package[0] <= '9')))
        return false;
    for (char c : package) {
        if (!NameChar(c))
            return false;
    }
    if (colon == std::string::npos)
        return true;
    // A second colon ends up here and fails ArchitectureChar, as does an empty suffix like "vim:".
    const std::string architecture = name.substr(colon + 1);
    if (architecture.empty() || architecture.size() > 32)
        return false;
    for (char c : architecture) {
        if (!ArchitectureChar(c))
            return false;
    }
    return true;
}

std::vector<std::string> PackagesNotInstalled(const std::string& statusText,
                                              const std::vector<std::string>& names) {
    // package → the architectures it is installed for
    std::map<std::string, std::set<std::string>> installed;
    Stanza stanza;
    // A stanza without an Architecture field is stored under an empty architecture, so it matches
    // only names without ":arch".
    auto finish = [&installed, &stanza] {
        if (!stanza.package.empty() && Installed(stanza.status))
            installed[stanza.package].insert(stanza.architecture);
        stanza = Stanza();
    };
    size_t begin = 0;
    // The <= also handles a last line without a newline; a trailing newline yields one final empty
    // line that calls finish harmlessly.
    while (begin <= statusText.size()) {
        size_t end = statusText.find('\n', begin);
        if (end == std::string::npos)
            end = statusText.size();
        const std::string line = statusText.substr(begin, end - begin);
        begin = end + 1;
        if (Trimmed(line).empty()) {
            finish();
            continue;
        }
        if (line[0] == ' ' || line[0] == '\t')
            continue;  // a continuation of a long field
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string field = line.substr(0, colon);
        const std::string value = Trimmed(line.substr(colon + 1));
        // Field names are compared case-sensitively, and a repeated field overwrites the earlier
        // value.
        if (field == "Package")
            stanza.package = value;
        else if (field == "Architecture")
            stanza.architecture = value;
        else if (field == "Status")
            stanza.status = value;
    }
    finish();

    std::vector<std::string> missing;
    for (const std::string& name : names) {
        bool present = false;
        if (IsValidPackageName(name)) {
            const size_t colon = name.find(':');
            auto it = installed.find(name.substr(0, colon));
            if (it != installed.end())
                present = colon == std::string::npos || it->second.count(name.substr(colon + 1));
        }
        // Invalid and duplicate names are reported too, keeping the caller's order.
        if (!present)
            missing.push_back(name);
    }
    return missing;
}

fs::path PackageStatusPath() {
    const fs::path sandbox = SandboxRoot();
    return sandbox.empty() ? fs::path("/var/lib/dpkg/status") : sandbox / "var/lib/dpkg/status";
}

PackageQuery QueryInstalledPackages(const std::vector<std::string>& names) {
    PackageQuery query;
    const fs::path path = PackageStatusPath();
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A stat error is reported as Missing, not Unreadable.
    if (error || !fs::exists(status)) {
        query.database = PackageDatabase::Missing;
        return query;
    }
    if (!fs::is_regular_file(status)) {
        query.database = PackageDatabase::Unreadable;
        return query;
    }
    const uintmax_t size = fs::file_size(path, error);
    if (error) {
        query.database = PackageDatabase::Unreadable;
        return query;
    }
    // Checked before allocating the buffer; the cap is 64 MiB.
    if (size > kMaxPackageDatabaseBytes) {
        query.database = PackageDatabase::TooLarge;
        return query;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text;
    text.resize(size_t(size));
    // If the file shrank after its size was taken, the read comes up short and the result is
    // Unreadable.
    if (!in || !in.read(text.data(), std::streamsize(text.size()))) {
        query.database = PackageDatabase::Unreadable;
        return query;
    }
    query.notInstalled = PackagesNotInstalled(text, names);
    return query;
}

}  // namespace plat
