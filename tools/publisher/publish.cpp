/*
 * Runs a whole publication and reports its result. Every step either throws PublishError or passes
 * on its result. The steps check the folders, scan and validate the game folder, read the launcher
 * and licence, plan the packages and checksum every file. Each planned package is then either kept
 * (when the previous manifest vouches for the file already in the output folder) or written again.
 * The manifest and its archived copy are written only after all packages, the signatures after
 * those, and the pruning of stale packages comes last. Publish catches every error, prints it
 * after "publisher: " and returns 1; it returns 0 on success.
 */
#include "tools/publisher/publish.h"

#include <filesystem>
#include <limits>
#include <set>
#include <system_error>

#include "common/buffer.h"
#include "common/crc32.h"
#include "common/file.h"
#include "launcher/config/launcher_checksum.h"
#include "platform/files/file.h"
#include "platform/files/replace_file.h"
#include "platform/resources.h"
#include "platform/time/clock.h"
#include "tools/publisher/game_scan.h"
#include "tools/publisher/ignored_files.h"
#include "tools/publisher/license_document.h"
#include "tools/publisher/manifest.h"
#include "tools/publisher/package_plan.h"
#include "tools/publisher/package_writer.h"
#include "tools/publisher/signing.h"
#include "tools/publisher/source_reader.h"

namespace fs = std::filesystem;

namespace {

// The manifest, and the name of the one-entry package that carries a copy of it. IsPlainName keeps
// both from being pruned.
constexpr char kManifestName[] = "update.xml";
constexpr char kArchivedManifestName[] = "update.rxml";

// A launcher is a few MiB; its checksum needs the whole file in memory.
constexpr uint32_t kMaxLauncherBytes = 256u << 20;

// Thrown by every step and caught only in Publish, which prints its text.
struct PublishError {
    std::string text;
};

// The output folder must not lie inside the game folder: its packages would be published too.
void CheckFolders(const PublishOptions& options) {
    std::error_code ec;
    // weakly_canonical resolves the parts that exist, so the output folder may not exist yet.
    const fs::path game = fs::weakly_canonical(options.gameDir, ec);
    const fs::path out = fs::weakly_canonical(options.outDir, ec);
    if (ec)
        throw PublishError{options.outDir.string() + ": " + ec.message()};
    // The paths are compared component by component. If every component of game opens out, the
    // output folder is the game folder or lies inside it. Game "/g" and out "/g/out" are refused;
    // out "/games" is allowed, although its string starts with "/g".
    const auto [gameEnd, outIt] = std::mismatch(game.begin(), game.end(), out.begin(), out.end());
    if (gameEnd == game.end())
        throw PublishError{"OUT_DIR " + options.outDir.string() + " lies inside GAME_DIR " +
                           options.gameDir.string() + "; choose a folder outside the game"};
    fs::create_directories(options.outDir, ec);
    // Checking is_directory after creating also catches a file already standing at that name.
    if (ec || !fs::is_directory(options.outDir, ec))
        throw PublishError{options.outDir.string() + ": cannot create the output folder" +
                           (ec ? ": " + ec.message() : std::string())};
}

std::vector<GameEntry> Scan(const PublishOptions& options, std::ostream& err) {
    std::vector<GameEntry> entries;
    std::vector<std::string> problems;
    ScanGameFolder(options.gameDir, entries, problems);
    // symlink_status makes a symlink to a folder not count as a folder.
    for (const auto& [folder, mark] : options.marks) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(options.gameDir / folder, ec)))
            problems.push_back("--type " + folder + ": no such folder at the top of " +
                               options.gameDir.string());
    }
    for (const std::string& ignore : options.ignores)
        for (const char c : ignore)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                problems.push_back("--ignore: the entry holds a control character");
                // One problem is reported for each ignore entry, however many control characters
                // it holds.
                break;
            }
    // All problems are printed together before failing, so one run shows every one of them.
    if (!problems.empty()) {
        for (const std::string& problem : problems)
            err << "publisher: " << problem << '\n';
        throw PublishError{std::to_string(problems.size()) +
                           " problem(s) in the game folder; nothing was published"};
    }
    // A folder that holds only folders has nothing to publish.
    const bool anyFile =
        std::any_of(entries.begin(), entries.end(), [](const GameEntry& e) { return !e.isFolder; });
    if (!anyFile)
        throw PublishError{options.gameDir.string() + " holds no files to publish"};

    return entries;
}

void Checksum(const PublishOptions& options, std::vector<GameEntry>& entries) {
    // A SHA-256 of each file is taken only when signing. The CRC is always taken, and ReadEntry
    // later checks the packed bytes against it.
    const bool signing = !options.signingKey.empty();
    for (GameEntry& entry : entries) {
        std::string error;
        if (entry.isFolder)
            continue;
        Sha256Digest sha256{};
        if (!ChecksumFile(options.gameDir / fs::path(entry.path), entry.size, entry.crc, error,
                          signing ? &sha256 : nullptr))
            throw PublishError{error};
        if (signing)
            entry.sha256 = sha256;
    }
}

// The SHA-256 of a package as it lies in the output folder.
Sha256Digest PackageDigest(const fs::path& package, uint64_t size) {
    // The CRC is computed along the way and not used.
    uint32_t crc = 0;
    Sha256Digest sha256{};
    std::string error;
    if (!ChecksumFile(package, size, crc, error, &sha256))
        throw PublishError{error};
    return sha256;
}

// The stamp of a signed publication: a build number above the previous one in the folder (an
// explicit one below it would be refused by every player who installed that one) and at least
// the time in seconds, so that publishing into a fresh folder still counts upwards.
std::optional<SignedStamp> StampOf(const PublishOptions& options, uint64_t previousBuild) {
    // Unsigned publications carry no stamp.
    if (options.signingKey.empty())
        return std::nullopt;
    const uint64_t now = uint64_t(plat::SystemTimeMs() / 1000);
    SignedStamp stamp;
    if (options.build) {
        // An equal build number is allowed; only a lower one is refused.
        if (*options.build < previousBuild)
            throw PublishError{"--build " + std::to_string(*options.build) +
                               " is below the build " + std::to_string(previousBuild) +
                               " published in OUT_DIR: players who installed it would refuse "
                               "this one"};
        stamp.build = *options.build;
    } else {
        // This guard keeps previousBuild + 1 from wrapping to 0.
        if (previousBuild == std::numeric_limits<uint64_t>::max())
            throw PublishError{"the build " + std::to_string(previousBuild) +
                               " published in OUT_DIR is the largest number: no build number "
                               "lies above it, so players who installed it would refuse any other"};
        // A previous build of 10 with now at 1000 gives 1000; a previous build of 5000 gives 5001.
        stamp.build = std::max(previousBuild + 1, now);
    }
    // The expiry is validDays times 86400 seconds from now.
    stamp.expires = now + uint64_t(options.validDays) * 86400;
    return stamp;
}

std::optional<LauncherInfo> ReadLauncherInfo(const PublishOptions& options) {
    if (options.launcherFile.empty())
        return std::nullopt;
    CBuffer bytes;
    bool tooLarge = false;
    // tooLarge tells apart a launcher over kMaxLauncherBytes from one that could not be read.
    if (!ReadWholeFile(options.launcherFile.string(), bytes, kMaxLauncherBytes, &tooLarge))
        throw PublishError{options.launcherFile.string() + ": cannot read the launcher" +
                           (tooLarge ? " (too large)" : "")};
    const std::span<const uint8_t> data(bytes.GetData(), bytes.GetLength());
    plat::ResourceDirectory directory;
    plat::ParseResourceTable(data, directory);  // a launcher without resources has no slots
    // Lets the checksum functions ask for a resource's size by type and id. A resource that is not
    // in the table yields nullopt.
    const ResourceSizeLookup sizes = [&](const std::string& type,
                                         uint32_t id) -> std::optional<uint32_t> {
        const plat::ResourceEntry* entry = directory.Find(type, id);
        return entry ? std::optional<uint32_t>(entry->size) : std::nullopt;
    };
    LauncherInfo info;
    info.size = data.size();
    info.checksum = ComputeLauncherChecksum(data, sizes);
    if (!options.signingKey.empty())
        info.sha256 = ComputeLauncherDigest(data, sizes);
    return info;
}

// Only plain names of regular files in the output folder are removed: a damaged or hand-made
// manifest must not make the publisher delete anything else.
bool IsPlainName(const std::string& name) {
    // Rejecting "/" and "\\" keeps a name such as "../x" from reaching outside the output folder.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && name != kManifestName &&
           name != kArchivedManifestName && name != kLicenseDocumentName;
}

void Prune(const fs::path& outDir, const std::map<std::string, PreviousPackage>& previous,
           const std::set<std::string>& current, std::ostream& out, std::ostream& err) {
    for (const auto& [name, package] : previous) {
        // Only packages the previous manifest listed and this plan does not are removed.
        if (current.count(name) || !IsPlainName(name))
            continue;
        const fs::path path = outDir / name;
        std::error_code ec;
        // Symlinks, folders and missing files are skipped; only regular files are removed.
        if (!fs::is_regular_file(fs::symlink_status(path, ec)))
            continue;
        if (plat::RemoveFileName(path.string()))
            out << "removed " << name << '\n';
        else
            err << "publisher: warning: cannot remove " << path.string() << '\n';
    }
}

// Says what the launcher will leave alone in a player's game folder, and which published files an
// entry covers: those are installed with their package but never checked or repaired.
void ReportIgnores(const PublishOptions& options, const std::vector<GameEntry>& entries,
                   std::ostream& out, std::ostream& err) {
    if (options.keepUserFiles)
        out << "keeps the players' files: the folder saves\\ at the top of the game, *.cfg and "
               "*.ini anywhere (the launcher neither checks nor deletes them)\n";
    std::vector<std::string> files;
    for (const GameEntry& entry : entries) {
        if (!entry.isFolder)
            files.push_back(entry.path);
    }
    std::vector<std::string> covered;
    std::string error;
    // covered receives the published files that the ignore entries match. An error from the
    // entries themselves ends the publication.
    if (!IgnoredGameFiles(options.ignores, files, covered, error))
        throw PublishError{error};
    for (const std::string& path : covered)
        err << "publisher: warning: " << path
            << " is published but ignored: players get it with its package, and the launcher "
               "never checks or repairs it\n";
}

}  // namespace

int Publish(const PublishOptions& options, std::ostream& out, std::ostream& err) {
    try {
        CheckFolders(options);
        std::vector<GameEntry> entries = Scan(options, err);
        const std::optional<LauncherInfo> launcher = ReadLauncherInfo(options);
        std::string license;
        if (!options.licenseFile.empty()) {
            std::string why;
            if (!MakeLicenseDocument(options.licenseFile, license, why))
                throw PublishError{why};
        }
        ReportIgnores(options, entries, out, err);

        // Planned before anything is read, so that a file no package can hold fails at once.
        std::vector<PlannedPackage> plan;
        std::string error;
        if (!PlanPackages(entries, options, plan, error))
            throw PublishError{error};
        // The checksums come after the plan, and PackageFileName is called only after them, so it
        // sees entries with their CRCs filled in.
        Checksum(options, entries);
        for (PlannedPackage& package : plan)
            package.fileName = PackageFileName(package, entries, options.format);

        std::string warning;
        uint64_t previousBuild = 0;
        const auto previous = ReadPreviousPackages(options.outDir / kManifestName, warning,
                                                   &previousBuild, options.signingKey);
        // The stamp is settled before any package is written, so a refused build number leaves the
        // output folder untouched.
        const std::optional<SignedStamp> stamp = StampOf(options, previousBuild);
        if (!warning.empty())
            err << "publisher: warning: " << warning << '\n';

        std::vector<PublishedPackage> published;
        std::set<std::string> names;
        size_t written = 0;
        for (const PlannedPackage& package : plan) {
            const fs::path target = options.outDir / package.fileName;
            PublishedPackage result{&package, 0, 0};
            // Every planned name, kept or written, goes into names, so Prune spares it.
            names.insert(package.fileName);
            std::error_code ec;
            // An unsigned package is kept when a regular file of the recorded size stands at its
            // name. A signed one is kept only if the previous manifest also gave its SHA-256 and
            // the file still has it.
            const auto old = previous.find(package.fileName);
            // Signed, a package is kept only with the bytes the previous signed manifest gave it.
            if (old != previous.end() && fs::is_regular_file(fs::symlink_status(target, ec)) &&
                fs::file_size(target, ec) == old->second.size && !ec &&
                (!stamp || (old->second.sha256 &&
                            PackageDigest(target, old->second.size) == *old->second.sha256))) {
                result.size = old->second.size;
                result.crc = old->second.crc;
                out << "kept    " << package.fileName << '\n';
            } else {
                WrittenPackage done;
                if (!WritePackage(options.gameDir, entries, package, target, options.format,
                                  options.level, done, error))
                    throw PublishError{error};
                result.size = done.size;
                result.crc = done.crc;
                // Counted for the summary; the kept count is the plan size minus this.
                ++written;
                out << "written " << package.fileName << '\n';
            }
            if (stamp)
                result.sha256 = PackageDigest(target, result.size);
            published.push_back(result);
        }

        // The manifests last: a server never names a package that is not complete.
        const std::string manifest = BuildManifest(options, launcher, published, entries, stamp);
        // The manifest is replaced atomically, so a server never sees a half-written one.
        if (!plat::ReplaceFileAtomically(options.outDir / kManifestName,
                                         reinterpret_cast<const uint8_t*>(manifest.data()),
                                         manifest.size(), error))
            throw PublishError{error};
        const std::vector<GameEntry> manifestEntry{GameEntry{
            kManifestName, false, manifest.size(), Crc32(manifest.data(), manifest.size())}};
        // The entry list {0} points at the one manifest entry.
        PlannedPackage archived{"", "", {0}, kArchivedManifestName};
        WrittenPackage done;
        // The output folder acts as the source folder, so the manifest just written is read back
        // and packed under kArchivedManifestName.
        if (!WritePackage(options.outDir, manifestEntry, archived,
                          options.outDir / kArchivedManifestName, options.format, options.level,
                          done, error))
            throw PublishError{error};

        // The licence document is written only when a licence file was given.
        if (!license.empty()) {
            if (!plat::ReplaceFileAtomically(options.outDir / kLicenseDocumentName,
                                             reinterpret_cast<const uint8_t*>(license.data()),
                                             license.size(), error))
                throw PublishError{error};
            out << "written " << kLicenseDocumentName << " (the terms of a first install)\n";
        }

        // The signatures after what they sign: a launcher that meets a new manifest with the old
        // signature refuses it once and asks again.
        if (stamp) {
            // Both manifests are signed, each by WriteSignatureOf, after both have been written.
            for (const char* name : {kManifestName, kArchivedManifestName})
                if (!WriteSignatureOf(options.outDir, name, options.signingKey, error))
                    throw PublishError{error};
            out << "signed build " << stamp->build << ", accepted by launchers for "
                << options.validDays << " day(s)\n";
        }

        // Pruning runs last, once the new manifest no longer names the stale packages.
        if (options.prune)
            Prune(options.outDir, previous, names, out, err);
        out << "published " << plan.size() << " package(s), " << written << " written, "
            << plan.size() - written << " kept\n";
        return 0;
    } catch (const PublishError& e) {
        err << "publisher: " << e.text << '\n';
        return 1;
    } catch (const std::exception& e) {
        err << "publisher: " << e.what() << '\n';
        return 1;
    }
}
