#include "tools/resource-tool/resource_commands.h"

#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>

#include "common/link_icon.h"
#include "launcher/config/launcher_checksum.h"
#include "launcher/config/placeholders.h"
#include "launcher/net/url_components.h"
#include "platform/files/replace_file.h"
#include "platform/files/rewrite_lock.h"
#include "platform/process/process.h"
#include "platform/resources.h"
#include "skin/png_image.h"
#include "tools/resource-tool/launcher_settings.h"
#include "tools/resource-tool/make_launcher.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  resource-tool list EXE\n"
    "  resource-tool extract EXE TYPE ID OUT\n"
    "  resource-tool replace EXE TYPE ID FILE\n"
    "  resource-tool add-slots EXE\n"
    "  resource-tool fill EXE SLOT VALUE...\n"
    "  resource-tool checksum EXE\n";

struct ToolError {
    std::string text;
};

bool ReadFile(const fs::path& path, std::vector<uint8_t>& bytes, std::string& why) {
    const int error = plat::ReadWholeFileBytes(path, bytes);
    if (error == 0)
        return true;
    why = std::error_code(error, std::generic_category()).message();
    return false;
}

std::vector<uint8_t> ReadOrThrow(const fs::path& path) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadFile(path, bytes, why))
        throw ToolError{"cannot read " + path.string() + ": " + why};
    return bytes;
}

// Writes beside the target and renames over it, so a failed write never leaves a half file and
// nobody can redirect the write through a planted link.
void WriteAtomically(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::string why;
    if (!plat::ReplaceFileAtomically(path, bytes.data(), bytes.size(), why))
        throw ToolError{why};
}

uint32_t ParseId(const std::string& text) {
    uint32_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw ToolError{"resource id must be a decimal number from 0 to 4294967295: " + text};
    return id;
}

// The file's bytes and its directory; a damaged table is an error, an absent one is empty.
struct LoadedExe {
    std::vector<uint8_t> bytes;
    plat::ResourceDirectory directory;
};

void ParseOrThrow(const fs::path& exe, LoadedExe& loaded) {
    std::string why;
    switch (plat::ParseResourceTable(loaded.bytes, loaded.directory, &why)) {
        case plat::ResourceTableStatus::Ok:
            break;
        case plat::ResourceTableStatus::Absent:
            loaded.directory.imageSize = loaded.bytes.size();
            break;
        case plat::ResourceTableStatus::Damaged:
            throw ToolError{exe.string() + ": damaged resource table: " + why};
    }
}

LoadedExe Load(const fs::path& exe) {
    LoadedExe loaded{ReadOrThrow(exe), {}};
    ParseOrThrow(exe, loaded);
    return loaded;
}

// How long a rewrite waits for another program that rewrites the same launcher.
constexpr uint32_t kRewriteWaitMs = 30000;

// A rewrite reads the whole file, changes it and renames the result over it: two at once on the
// same launcher (a build script filling slots in parallel) would each start from the old file,
// and the later rename would silently drop the other's change. Rewrites of one file therefore
// take turns, and the turn is held until the new file is in place.
// The new file replaces the name, so a link there would be replaced by a copy instead of
// updating what it points to: it is refused.
std::unique_ptr<plat::RewriteLock> TakeTurn(const fs::path& exe) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(exe, ec)))
        throw ToolError{exe.string() + " is a symbolic link: name the launcher file itself"};
    std::string why;
    std::unique_ptr<plat::RewriteLock> turn = plat::RewriteLock::Acquire(exe, kRewriteWaitMs, why);
    if (!turn)
        throw ToolError{why + "; the file is left unchanged"};
    return turn;
}

uint32_t ChecksumOf(const std::vector<uint8_t>& bytes, const plat::ResourceDirectory& directory) {
    return ComputeLauncherChecksum(
        bytes, [&](const std::string& type, uint32_t id) -> std::optional<uint32_t> {
            const plat::ResourceEntry* e = directory.Find(type, id);
            return e ? std::optional<uint32_t>(e->size) : std::nullopt;
        });
}

// The checksum leaves out each slot from the last occurrence of its marker text; that must be the
// slot itself, or filling the slot would change the checksum (and the update check would see a
// new launcher on every start).
void CheckSlotsFoundByChecksum(const fs::path& exe, const std::vector<uint8_t>& bytes) {
    LoadedExe loaded{bytes, {}};
    ParseOrThrow(exe, loaded);
    for (const PlaceholderSlot& slot : kPlaceholderSlots) {
        const plat::ResourceEntry* e = loaded.directory.Find(std::string(slot.type), slot.id);
        if (!e)
            continue;
        const std::optional<size_t> at = FindPlaceholderMarker(bytes, slot);
        if (at && *at != e->offset)
            throw ToolError{"the marker text " + std::string(slot.marker) + " of the " +
                            std::string(slot.type) +
                            " slot would also appear after the slot (at "
                            "offset " +
                            std::to_string(*at) +
                            "): the launcher checksum would no longer leave the slot out"};
    }
}

std::vector<plat::Resource> AllResources(const LoadedExe& exe) {
    std::vector<plat::Resource> resources;
    for (const plat::ResourceEntry& e : exe.directory.entries) {
        auto begin = exe.bytes.begin() + std::ptrdiff_t(e.offset);
        resources.push_back({e.type, e.id, std::vector<uint8_t>(begin, begin + e.size)});
    }
    return resources;
}

void Rewrite(const fs::path& path, const LoadedExe& exe,
             const std::vector<plat::Resource>& resources) {
    std::string why;
    std::optional<std::vector<uint8_t>> file = plat::BuildResourceFile(
        std::span<const uint8_t>(exe.bytes.data(), exe.directory.imageSize), resources, &why);
    if (!file)
        throw ToolError{why};
    CheckSlotsFoundByChecksum(path, *file);
    WriteAtomically(path, *file);
}

// The slot's size, its marker and the marker's terminating zero.
bool IsSlotShaped(const PlaceholderSlot& slot, const std::vector<uint8_t>& bytes) {
    return bytes.size() == slot.size &&
           std::equal(slot.marker.begin(), slot.marker.end(), bytes.begin()) &&
           bytes[slot.marker.size()] == 0;
}

// A slot's value as one line of text: bytes outside printable ASCII as \\xNN.
std::string Printable(const std::string& value) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 15];
        } else {
            text += c;
        }
    }
    return text;
}

void CheckArgs(const std::vector<std::string>& args, size_t count, bool atLeast = false) {
    if (atLeast ? args.size() < count : args.size() != count)
        throw ToolError{"wrong number of arguments for " + args[0]};
}

int List(const std::vector<std::string>& args, std::ostream& out) {
    CheckArgs(args, 2);
    LoadedExe exe = Load(args[1]);
    for (const plat::ResourceEntry& e : exe.directory.entries) {
        out << e.type << '\t' << e.id << '\t' << e.size;
        if (const PlaceholderSlot* slot = FindPlaceholderSlot(e.type); slot && e.id == slot->id) {
            auto begin = exe.bytes.begin() + std::ptrdiff_t(e.offset);
            const std::vector<uint8_t> bytes(begin, begin + e.size);
            if (!IsSlotShaped(*slot, bytes)) {
                out << "\t(damaged)";
            } else {
                const std::vector<std::string> values =
                    PlaceholderHoldsList(*slot)
                        ? PlaceholderStringList(PlaceholderValue(&bytes))
                        : std::vector<std::string>{PlaceholderString(PlaceholderValue(&bytes))};
                for (const std::string& value : values) {
                    if (!value.empty())
                        out << '\t' << Printable(value);
                }
            }
        }
        out << '\n';
    }
    return 0;
}

int Extract(const std::vector<std::string>& args) {
    CheckArgs(args, 5);
    LoadedExe exe = Load(args[1]);
    const plat::ResourceEntry* e = exe.directory.Find(args[2], ParseId(args[3]));
    if (!e)
        throw ToolError{"no resource " + args[2] + " " + args[3] + " in " + args[1]};
    auto begin = exe.bytes.begin() + std::ptrdiff_t(e->offset);
    WriteAtomically(args[4], std::vector<uint8_t>(begin, begin + e->size));
    return 0;
}

int Replace(const std::vector<std::string>& args) {
    CheckArgs(args, 5);
    const auto turn = TakeTurn(args[1]);
    LoadedExe exe = Load(args[1]);
    plat::Resource added{args[2], ParseId(args[3]), ReadOrThrow(args[4])};
    if (const PlaceholderSlot* slot = FindPlaceholderSlot(added.type);
        slot && (added.id != slot->id || !IsSlotShaped(*slot, added.data)))
        throw ToolError{"a " + added.type + " slot must have id " + std::to_string(slot->id) +
                        " and " + std::to_string(slot->size) + " bytes starting with its marker"};
    std::vector<plat::Resource> resources = AllResources(exe);
    bool replaced = false;
    for (plat::Resource& r : resources) {
        if (r.type == added.type && r.id == added.id) {
            r.data = added.data;
            replaced = true;
        }
    }
    if (!replaced)
        resources.push_back(std::move(added));
    Rewrite(args[1], exe, resources);
    return 0;
}

int AddSlots(const std::vector<std::string>& args) {
    CheckArgs(args, 2);
    const auto turn = TakeTurn(args[1]);
    LoadedExe exe = Load(args[1]);
    std::vector<plat::Resource> resources = AllResources(exe);
    for (const PlaceholderSlot& slot : kPlaceholderSlots) {
        if (!exe.directory.Find(std::string(slot.type), slot.id))
            resources.push_back({std::string(slot.type), slot.id, EmptyPlaceholder(slot)});
    }
    Rewrite(args[1], exe, resources);
    return 0;
}

// Changes only the value area: the table and every other byte stay as they are, and so does the
// launcher checksum of a per-copy slot, which is checked on the result before it replaces the file.
int Fill(const std::vector<std::string>& args) {
    CheckArgs(args, 3, true);
    const PlaceholderSlot* slot = FindPlaceholderSlot(args[2]);
    if (!slot)
        throw ToolError{"unknown slot " + args[2]};
    const auto turn = TakeTurn(args[1]);
    LoadedExe exe = Load(args[1]);
    const plat::ResourceEntry* e = exe.directory.Find(args[2], slot->id);
    if (!e)
        throw ToolError{args[1] + " has no " + args[2] + " slot"};
    auto begin = exe.bytes.begin() + std::ptrdiff_t(e->offset);
    if (!IsSlotShaped(*slot, std::vector<uint8_t>(begin, begin + e->size)))
        throw ToolError{"the " + args[2] + " slot of " + args[1] + " is damaged"};
    std::vector<uint8_t> area;
    std::string why;
    if (!EncodePlaceholderValue(*slot, std::vector<std::string>(args.begin() + 3, args.end()), area,
                                &why))
        throw ToolError{why};
    // The launcher puts the update path after a server's address: one with a path of its own, or
    // of a scheme it does not speak, is never asked what the launcher means.
    if (args[2] == "SERVER_URL") {
        for (size_t i = 3; i < args.size(); ++i)
            if (const std::string problem = NetEx::ServerUrlProblem(args[i]); !problem.empty())
                throw ToolError{"SERVER_URL " + args[i] + ": " + problem};
    }

    const uint32_t before = ChecksumOf(exe.bytes, exe.directory);
    std::vector<uint8_t> filled = exe.bytes;
    std::copy(area.begin(), area.end(),
              filled.begin() + std::ptrdiff_t(e->offset + slot->ValueOffset()));
    const uint32_t after = ChecksumOf(filled, exe.directory);
    // The update keys are part of what the checksum covers: other keys make another launcher.
    if (slot->perCopy && after != before)
        throw ToolError{"filling " + args[2] + " would change the launcher checksum of " + args[1] +
                        " from " + std::to_string(before) + " to " + std::to_string(after) +
                        "; the file is left unchanged"};
    WriteAtomically(args[1], filled);
    return 0;
}

int Checksum(const std::vector<std::string>& args, std::ostream& out) {
    CheckArgs(args, 2);
    LoadedExe exe = Load(args[1]);
    out << ChecksumOf(exe.bytes, exe.directory) << '\n';
    return 0;
}

// A launcher for a studio's game: the built launcher with its configuration, theme, icon and
// placeholders set from a settings file. Every value is checked first; nothing is written when
// one is wrong.
int MakeLauncher(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 2 && args[1] == "--help-settings") {
        out << kLauncherSettingsHelp;
        return 0;
    }
    if (args.size() != 3 && args.size() != 4)
        throw ToolError{"wrong number of arguments for make-launcher"};
    const fs::path from =
        args.size() == 4 ? fs::path(args[3]) : plat::OwnExecutablePath().parent_path() / "Launcher";
    const fs::path target = args[2];
    LoadedExe exe = Load(from);
    const PlaceholderSlot& updateSlot = *FindPlaceholderSlot("UPDATE_PATH");
    const plat::ResourceEntry* archiveEntry = exe.directory.Find("ZIP", 130);
    if (!archiveEntry || !exe.directory.Find(std::string(updateSlot.type), updateSlot.id))
        throw ToolError{from.string() + " is no built launcher (no resource archive or slots)"};
    auto begin = exe.bytes.begin() + std::ptrdiff_t(archiveEntry->offset);
    const std::vector<uint8_t> archive(begin, begin + archiveEntry->size);

    LauncherSettings settings;
    std::vector<std::string> problems;
    ReadLauncherSettings(args[1], ArchiveLanguages(archive), settings, problems);
    std::vector<uint8_t> icon;
    // An icon is a few KiB; the bound keeps a wrong file from being read whole.
    constexpr uintmax_t kMaxIconBytes = 4u << 20;
    std::error_code ec;
    if (problems.empty() && !settings.icon.empty() &&
        fs::file_size(settings.icon, ec) > kMaxIconBytes)
        problems.push_back(args[1] + ": icon: " + settings.icon.string() + " is larger than " +
                           std::to_string(kMaxIconBytes >> 20) + " MiB");
    if (problems.empty() && !settings.icon.empty()) {
        icon = ReadOrThrow(settings.icon);
        PngImage image;
        uint32_t width = 0, height = 0;
        if (!image.Decode(icon))
            problems.push_back(args[1] + ": icon: " + settings.icon.string() +
                               " is no PNG image the launcher can show");
        // The links show the icon only up to the largest size the desktop's icon folders have.
        else if (!PngImageSize(icon, width, height))
            problems.push_back(args[1] + ": icon: " + settings.icon.string() + " is " +
                               std::to_string(image.width) + "x" + std::to_string(image.height) +
                               " pixels: the links show an icon of at most " +
                               std::to_string(kMaxLinkIconSide) + " pixels a side");
    }
    std::vector<uint8_t> newArchive;
    if (problems.empty())
        BuildLauncherArchive(archive, settings, newArchive, problems);
    if (!problems.empty()) {
        for (const std::string& problem : problems)
            err << "resource-tool: " << problem << '\n';
        err << "resource-tool: " << problems.size() << " problem(s); " << target.string()
            << " was not written\n";
        return 1;
    }

    std::vector<plat::Resource> resources = AllResources(exe);
    for (plat::Resource& r : resources) {
        if (r.type == "ZIP" && r.id == 130)
            r.data = newArchive;
        if (r.type == "ICON" && r.id == 101 && !icon.empty())
            r.data = icon;
    }
    std::string why;
    std::optional<std::vector<uint8_t>> file = plat::BuildResourceFile(
        std::span<const uint8_t>(exe.bytes.data(), exe.directory.imageSize), resources, &why);
    if (!file)
        throw ToolError{why};
    LoadedExe made{std::move(*file), {}};
    ParseOrThrow(target, made);
    const auto fillSlot = [&](const std::string& slotName, const std::vector<std::string>& values) {
        const PlaceholderSlot& slot = *FindPlaceholderSlot(slotName);
        const plat::ResourceEntry* e = made.directory.Find(slotName, slot.id);
        std::vector<uint8_t> area;
        if (!e || !EncodePlaceholderValue(slot, values, area, &why))
            throw ToolError{slotName + ": " + why};
        std::copy(area.begin(), area.end(),
                  made.bytes.begin() + std::ptrdiff_t(e->offset + slot.ValueOffset()));
    };
    // The settings file says everything: a value filled into the base launcher before would win
    // over the settings' server and update path, or keep codes and keys the studio did not give.
    for (const PlaceholderSlot& slot : kPlaceholderSlots)
        fillSlot(std::string(slot.type), {});
    for (const auto& [slotName, value] : settings.placeholders)
        fillSlot(slotName, {value});
    if (!settings.updateKeys.empty())
        fillSlot("UPDATE_KEYS", settings.updateKeys);
    CheckSlotsFoundByChecksum(target, made.bytes);
    if (fs::is_symlink(fs::symlink_status(target, ec)))
        throw ToolError{target.string() + " is a symbolic link: name a file of its own"};
    WriteAtomically(target, made.bytes);
    // The launcher is a program: it must stay one.
    fs::permissions(target,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    out << "made " << target.string() << " for " << settings.name << " (server "
        << settings.serverUrls.front() << ", update path " << settings.updatePath << ", license "
        << settings.licensePath << ")\n";
    return 0;
}

}  // namespace

int RunResourceTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << kUsage;
        return 2;
    }
    try {
        const std::string& command = args[0];
        if (command == "list")
            return List(args, out);
        if (command == "extract")
            return Extract(args);
        if (command == "replace")
            return Replace(args);
        if (command == "add-slots")
            return AddSlots(args);
        if (command == "fill")
            return Fill(args);
        if (command == "checksum")
            return Checksum(args, out);
        if (command == "make-launcher")
            return MakeLauncher(args, out, err);
        err << "unknown command " << command << "\n" << kUsage;
        return 2;
    } catch (const ToolError& e) {
        err << "resource-tool: " << e.text << '\n';
        return 1;
    } catch (const std::exception& e) {
        err << "resource-tool: " << e.what() << '\n';
        return 1;
    }
}
