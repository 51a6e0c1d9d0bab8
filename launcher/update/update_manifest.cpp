#include "launcher/update/update_manifest.h"

#include <tinyxml2.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "common/log.h"
#include "common/xml_attribute_count.h"
#include "launcher/update/launcher_own_files.h"
#include "launcher/update/manifest_ignores.h"
#include "launcher/update/manifest_values.h"
#include "launcher/update/xml_in_place.h"
#include "platform/os_info.h"
#include "platform/process/freed_memory.h"
#include "platform/text/text.h"

namespace {

// What a link and a record of "applist.dat" hold, in UTF-16 units.
constexpr size_t kMaxApplicationName = 64;
constexpr size_t kMaxApplicationProgram = 260;

using XMLElement = XmlElementAt;

constexpr uint64_t kMaxCrc = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMaxSize = std::numeric_limits<uint64_t>::max();

std::string AttributeText(const XMLElement& element, const char* name) {
    return element.Attribute(name).value_or(std::string());
}

std::string ElementText(const XMLElement& parent, const char* name) {
    return parent.FirstChild(name).Text().value_or(std::string());
}

// Every two-character sequence backslash-n stands for one line break.
std::string HelpText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

PackageType TypeFromText(const std::string& type) {
    if (type == "full")
        return PackageType::Full;
    if (type == "ext")
        return PackageType::External;
    if (type == "int")
        return PackageType::Internal;
    if (type == "add")
        return PackageType::Additional;
    if (type == "increment")
        return PackageType::Increment;
    return PackageType::Unknown;
}

PackagePlatform PlatformFromText(const std::string& platform) {
    if (platform == "32")
        return PackagePlatform::Bits32;
    if (platform == "64")
        return PackagePlatform::Bits64;
    return PackagePlatform::Any;
}

std::string RefusedPath(const std::string& what, const std::string& text, const std::string& why) {
    return what + " \"" + text + "\" is refused: " + why;
}

class ManifestReader {
public:
    ManifestReader(const ManifestReadOptions& options, UpdateManifest& manifest)
        : options_(options), manifest_(manifest) {
        platform_ = options.platform ? *options.platform : RunningSystemPlatform();
        for (const std::string& name : options.selectedAdditional) {
            std::string normalised, ignored;
            selected_.insert(NormaliseManifestPath(name, false, normalised, ignored) ? normalised
                                                                                     : name);
        }
    }

    bool Read(const std::string& xml) {
        if (MostAttributesInOneTag(xml) > kMaxAttributesPerElement)
            return Fail("document", "an element has more than " +
                                        std::to_string(kMaxAttributesPerElement) + " attributes");
        // The text is read in place: a tree of a large manifest would take several times its text.
        std::string why;
        if (!CheckXmlText(xml, why)) {
            // The parser's own words where it agrees, so that the line reads as it always did.
            tinyxml2::XMLDocument document;
            if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS)
                why = document.ErrorStr();
            return Fail("document", "not readable XML: " + why);
        }
        const XMLElement root = XMLElement::Root(xml);
        if (!root)
            return Fail("document", "no root element");
        if (!ReadRootAttributes(root))
            return false;
        if (const XMLElement actions = root.FirstChild("ACTIONS"))
            ReadActions(actions);
        // The file map is sized once: grown step by step it would hold the old and the new array
        // at once.
        size_t files = 0;
        size_t pathBytes = 0;
        for (XMLElement pack = root.FirstChild("PACK"); pack; pack = pack.NextSibling("PACK"))
            for (XMLElement file = pack.FirstChild("FILE"); file; file = file.NextSibling("FILE")) {
                ++files;
                // The value bounds the path: normalising it never makes it longer.
                pathBytes += file.Attribute("file").value_or(std::string()).size();
            }
        manifest_.files.Reserve(files, pathBytes);
        size_t index = 0;
        for (XMLElement pack = root.FirstChild("PACK"); pack; pack = pack.NextSibling("PACK")) {
            if (Stopped())
                return true;
            if (!ReadPackage(pack, ++index))
                return false;
        }
        if (Stopped())
            return true;
        return ReadIgnores(root.FirstChild("IGNORE"));
    }

private:
    bool Fail(const std::string& element, const std::string& why) const {
        // Values from the manifest may hold control characters: shown escaped, so that a value
        // never starts a log line of its own.
        const std::wstring line =
            ShowControlCharacters(plat::FromUtf8("Update manifest: " + element + ": " + why));
        if (options_.log)
            options_.log(plat::ToUtf8(line));
        else if (g_pLog)
            g_pLog->WriteLine(line);
        return false;
    }

    // The ACTIONS element as compact XML text: it is small, so tinyxml2 prints it from a document
    // of its own.
    void ReadActions(const XMLElement& actions) {
        const std::string_view source = actions.Source();
        tinyxml2::XMLDocument document;
        if (document.Parse(source.data(), source.size()) != tinyxml2::XML_SUCCESS ||
            !document.RootElement())
            return;
        tinyxml2::XMLPrinter printer(nullptr, true);
        document.RootElement()->Accept(&printer);
        manifest_.actions.assign(printer.CStr(), size_t(printer.CStrSize() - 1));
    }

    bool Stopped() const { return options_.stop && options_.stop->load(); }

    // False with the reason in why; the caller names the element, so that the name is only
    // built for a failure.
    static bool Number(const XMLElement& node, const char* name, uint64_t max, bool required,
                       uint64_t& value, std::string& why) {
        value = 0;
        const std::optional<std::string> text = node.Attribute(name);
        if (!text) {
            why = std::string("the attribute ") + name + " is missing";
            return !required;
        }
        if (!ParseManifestUnsigned(*text, max, value, why)) {
            why = std::string("the attribute ") + name + ": " + why;
            return false;
        }
        return true;
    }

    // The SHA-256 a signed manifest gives an element; false with `why` when it is missing or not
    // 64 hex digits. Nothing is read from an unsigned manifest.
    bool Digest(const XMLElement& node, const char* name, std::optional<Sha256Digest>& digest,
                std::string& why) const {
        if (!options_.requireDigests)
            return true;
        const std::optional<std::string> text = node.Attribute(name);
        if (!text) {
            why = std::string("the attribute ") + name +
                  " is missing (a signed manifest gives every package, file and launcher its "
                  "SHA-256)";
            return false;
        }
        digest = ParseSha256Hex(*text);
        if (!digest) {
            why = std::string("the attribute ") + name + " is no SHA-256 in hex";
            return false;
        }
        return true;
    }

    bool Path(const std::string& element, const std::string& what, const std::string& text,
              std::string& path) const {
        std::string why;
        if (!NormaliseManifestPath(text, false, path, why))
            return Fail(element, RefusedPath(what, text, why));
        return true;
    }

    bool ReadRootAttributes(const XMLElement& root) {
        manifest_.modification = AttributeText(root, "modification");
        manifest_.clientVersion = AttributeText(root, "clientVersion");
        const std::string version = AttributeText(root, "launcherVersion");
        const std::string size = AttributeText(root, "launcherSize");
        const std::string crc = AttributeText(root, "launcherCRC");
        LauncherInfo launcher;
        launcher.version = version;
        launcher.url = AttributeText(root, "launcherUrl");
        std::string why;
        // The version names the new launcher's part file, so it must stay one name.
        if (!version.empty() && !CheckManifestNamePart(version, why))
            return Fail("root", "the attribute launcherVersion is refused: " + why);
        if (!size.empty() && !ParseManifestUnsigned(size, kMaxSize, launcher.size, why))
            return Fail("root", "the attribute launcherSize: " + why);
        if (!crc.empty()) {
            uint64_t value = 0;
            if (!ParseManifestUnsigned(crc, kMaxCrc, value, why))
                return Fail("root", "the attribute launcherCRC: " + why);
            launcher.crc = uint32_t(value);
        }
        if (!version.empty() && !size.empty()) {
            if (!Digest(root, "launcherSHA256", launcher.sha256, why))
                return Fail("root", why);
            manifest_.launcher = std::move(launcher);
        }
        return true;
    }

    bool ReadPackage(const XMLElement& pack, size_t index) {
        ManifestPackage package;
        package.type = TypeFromText(AttributeText(pack, "type"));
        package.platform = PlatformFromText(AttributeText(pack, "platform"));
        std::string element = "PACK #" + std::to_string(index);
        const std::optional<std::string> file = pack.Attribute("file");
        if (!file)
            return Fail(element, "the attribute file is missing");
        if (!Path(element, "the package file", *file, package.file))
            return false;
        element += " \"" + package.file + "\"";
        if (package.platform != PackagePlatform::Any && package.platform != platform_)
            return true;
        // A package of a type this launcher does not know is kept for what it is, without files;
        // it need not carry the numbers the known types need.
        const bool required = package.type != PackageType::Unknown;
        uint64_t crc = 0;
        std::string why;
        if (!Number(pack, "crc", kMaxCrc, required, crc, why) ||
            !Number(pack, "size", kMaxSize, required, package.size, why) ||
            (required && !Digest(pack, "sha256", package.sha256, why)))
            return Fail(element, why);
        package.crc = uint32_t(crc);

        ForgetPackage(package.file);
        manifest_.packages[package.file] = package;
        switch (package.type) {
            case PackageType::Full:
                return ReadFiles(element, pack, package, fastCheck() ? nullptr : &manifest_.files,
                                 nullptr);
            case PackageType::External:
            case PackageType::Internal:
                if (!ReadApplication(element, pack, package))
                    return false;
                return ReadFiles(element, pack, package, fastCheck() ? nullptr : &manifest_.files,
                                 nullptr);
            case PackageType::Additional:
                if (!selected_.contains(package.file))
                    return true;
                return ReadFiles(element, pack, package, &manifest_.files, nullptr);
            case PackageType::Increment: {
                ManifestIncrement& increment = manifest_.increments.emplace_back();
                increment.packageFile = package.file;
                increment.size = package.size;
                return ReadFiles(element, pack, package, nullptr, &increment.files);
            }
            case PackageType::Unknown:
                return true;
        }
        return true;
    }

    bool fastCheck() const { return options_.fastCheck; }

    // A later package with the same file replaces the earlier one together with the application
    // and increment records that the earlier one made.
    void ForgetPackage(const std::string& file) {
        if (!manifest_.packages.contains(file))
            return;
        std::erase_if(manifest_.externalApplications,
                      [&](const ExternalApplication& a) { return a.packageFile == file; });
        std::erase_if(manifest_.internalApplications,
                      [&](const InternalApplication& a) { return a.packageFile == file; });
        std::erase_if(manifest_.increments,
                      [&](const ManifestIncrement& i) { return i.packageFile == file; });
    }

    bool ReadApplication(const std::string& element, const XMLElement& pack,
                         const ManifestPackage& package) {
        XMLElement info = pack.FirstChild("INFO");
        while (info && AttributeText(info, "lang") != options_.language)
            info = info.NextSibling("INFO");
        if (!info)
            return true;
        const std::string execText = ElementText(info, "EXEC");
        std::string exec;
        if (!execText.empty() && !Path(element + " INFO", "the program", execText, exec))
            return false;
        // Links and the installed list hold a name of 64 and a program of 260 UTF-16 units; a
        // longer one would be cut into another name or a program that is not there. The
        // launcher's own files are no application: a link to them is the launcher's own.
        static const std::set<std::string> kOwnNames = LauncherOwnNames(kInstalledLauncherName);
        const std::string name = ElementText(info, "NAME");
        if (plat::Utf16Length(plat::FromUtf8(name)) > kMaxApplicationName ||
            plat::Utf16Length(plat::FromUtf8(exec)) > kMaxApplicationProgram ||
            IsLauncherOwnPath(exec, kOwnNames)) {
            Fail(element + " INFO", "the application \"" + name + "\" (\"" + exec +
                                        "\") is left out: too long a name or program, or one of "
                                        "the launcher's own files");
            return true;
        }
        if (package.type == PackageType::Internal) {
            manifest_.internalApplications.push_back({package.file, name, std::move(exec)});
            return true;
        }
        ExternalApplication application;
        application.name = name;
        application.exec = std::move(exec);
        application.commandLine = ElementText(info, "CMDL");
        application.help = HelpText(ElementText(info, "HELP"));
        application.packageFile = package.file;
        const std::optional<std::string> selected = info.Attribute("sel");
        if (selected && !tinyxml2::XMLUtil::ToBool(selected->c_str(), &application.preselected)) {
            // Not worth refusing the manifest: the wizard's default applies.
            Fail(element + " INFO", "the attribute sel \"" + *selected +
                                        "\" is not a boolean; the application stays preselected");
            application.preselected = true;
        }
        manifest_.externalApplications.push_back(std::move(application));
        return true;
    }

    // Enters the package's FILE children into a file map or an increment's set (both null: the
    // files are only checked). Other elements between them are not files and are passed over.
    bool ReadFiles(const std::string& element, const XMLElement& pack,
                   const ManifestPackage& package, ManifestFiles* files,
                   std::set<std::string>* names) {
        const uint32_t packageNumber = files ? PackageNumber(package.file) : 0;
        for (XMLElement node = pack.FirstChild("FILE"); node; node = node.NextSibling("FILE")) {
            if (Stopped())
                return true;
            const std::optional<std::string> text = node.Attribute("file");
            if (!text)
                return Fail(element + " FILE", "the attribute file is missing");
            std::string path, why;
            if (!NormaliseManifestPath(*text, false, path, why))
                return Fail(element + " FILE", RefusedPath("the file", *text, why));
            path = plat::AsciiLower(path);
            ManifestFile file;
            uint64_t crc = 0;
            if (!Number(node, "crc", kMaxCrc, true, crc, why) ||
                !Number(node, "size", kMaxSize, true, file.size, why) ||
                !Digest(node, "sha256", file.sha256, why))
                return Fail(element + " FILE \"" + path + "\"", why);
            file.crc = uint32_t(crc);
            file.package = packageNumber;
            file.packageType = package.type;
            if (names)
                names->insert(path);
            if (files)
                files->Add(path, file);
        }
        return true;
    }

    bool ReadIgnores(const XMLElement& ignore) {
        if (!ignore)
            return true;
        for (XMLElement node = ignore.FirstChild("FILE"); node; node = node.NextSibling("FILE")) {
            const std::string value = AttributeText(node, "file");
            std::string why;
            if (!AddIgnoreValue(value, manifest_, why))
                return Fail("IGNORE FILE \"" + value + "\"", why);
        }
        return true;
    }

    // The package's number in the manifest's table of names, entered there at its first file.
    uint32_t PackageNumber(const std::string& file) {
        auto [slot, added] =
            packageNumbers_.try_emplace(file, uint32_t(manifest_.packageNames.size()));
        if (added)
            manifest_.packageNames.push_back(file);
        return slot->second;
    }

    const ManifestReadOptions& options_;
    UpdateManifest& manifest_;
    PackagePlatform platform_ = PackagePlatform::Any;
    std::set<std::string> selected_;
    std::unordered_map<std::string, uint32_t> packageNumbers_;
};

}  // namespace

bool ReadUpdateManifest(const std::string& xml, const ManifestReadOptions& options,
                        UpdateManifest& manifest) {
    manifest = UpdateManifest();
    const bool read = ManifestReader(options, manifest).Read(xml);
    // Also after a failure or a stop: the files read so far stand.
    manifest.files.Finish();
    // The arrays were sized for every entry before duplicates went; what they gave up should not
    // count under what is built next.
    plat::ReturnFreedMemory();
    return read;
}

void ManifestFiles::Add(std::string_view path, const ManifestFile& file) {
    Record& record = records_.emplace_back();
    record.size = file.size;
    record.pathOffset = uint32_t(paths_.size());
    record.pathLength = uint32_t(path.size());
    record.crc = file.crc;
    record.package = file.package;
    record.packageType = file.packageType;
    if (file.sha256) {
        digests_.push_back(*file.sha256);
        record.digest = uint32_t(digests_.size());
    }
    paths_ += path;
}

void ManifestFiles::Finish() {
    // Paths are appended as entries are added, so of the entries of one path the last one added
    // has the largest offset and ends its run: sorted in place, without a stable sort's buffer.
    std::sort(records_.begin(), records_.end(), [this](const Record& a, const Record& b) {
        const int order = PathOf(a).compare(PathOf(b));
        return order != 0 ? order < 0 : a.pathOffset < b.pathOffset;
    });
    auto kept = records_.begin();
    for (auto at = records_.begin(); at != records_.end(); ++at) {
        const auto next = std::next(at);
        if (next != records_.end() && PathOf(*next) == PathOf(*at))
            continue;
        *kept++ = *at;
    }
    records_.erase(kept, records_.end());
    records_.shrink_to_fit();
    paths_.shrink_to_fit();
    digests_.shrink_to_fit();
}

void ManifestFiles::Compact() {
    size_t pathBytes = 0;
    size_t digests = 0;
    for (const Record& record : records_) {
        pathBytes += record.pathLength;
        digests += record.digest != 0 ? 1 : 0;
    }
    std::string paths;
    paths.reserve(pathBytes);
    std::vector<Sha256Digest> kept;
    kept.reserve(digests);
    for (Record& record : records_) {
        const std::string_view path = PathOf(record);
        record.pathOffset = uint32_t(paths.size());
        paths += path;
        if (record.digest != 0) {
            kept.push_back(digests_[record.digest - 1]);
            record.digest = uint32_t(kept.size());
        }
    }
    paths_.swap(paths);
    digests_.swap(kept);
    records_.shrink_to_fit();
}

ManifestFiles::value_type ManifestFiles::Entry(const Record& record) const {
    ManifestFile file;
    file.size = record.size;
    file.crc = record.crc;
    file.package = record.package;
    file.packageType = record.packageType;
    if (record.digest != 0)
        file.sha256 = digests_[record.digest - 1];
    return {PathOf(record), file};
}

ManifestFiles::value_type ManifestFiles::operator[](size_t index) const {
    return Entry(records_[index]);
}

ManifestFiles::const_iterator ManifestFiles::find(std::string_view path) const {
    return {this, IndexOf(path)};
}

size_t ManifestFiles::IndexOf(std::string_view path) const {
    const auto found = std::lower_bound(
        records_.begin(), records_.end(), path,
        [this](const Record& record, std::string_view key) { return PathOf(record) < key; });
    if (found == records_.end() || PathOf(*found) != path)
        return records_.size();
    return size_t(found - records_.begin());
}

ManifestFile ManifestFiles::at(std::string_view path) const {
    const auto found = find(path);
    if (found == end())
        throw std::out_of_range("no manifest file " + std::string(path));
    return (*found).second;
}

PackagePlatform RunningSystemPlatform() {
    static const PackagePlatform platform = [] {
        plat::OsInfo info;
        plat::DescribeOs(info);
        return info.is64Bit ? PackagePlatform::Bits64 : PackagePlatform::Bits32;
    }();
    return platform;
}
