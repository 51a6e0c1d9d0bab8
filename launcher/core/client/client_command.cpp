/*
 * Builds the client's argument vector from the values the logic object holds, and the taskbar
 * identity that can go on it. ClientArguments puts ClientExecutablePath first, then the configured
 * arguments and the flag pairs. ComputeTaskbarIdentity derives the identity from a checksum of the
 * icon and the install folder, and ComputeOwnTaskbarIdentity feeds it the running launcher's own
 * icon.
 */
#include "launcher/core/client/client_command.h"

#include "common/crc32.h"
#include "launcher/core/run_mode.h"
#include "launcher/update/install_path_resolver.h"
#include "platform/process/command_line.h"
#include "platform/resources.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kIconResourceId = 101;

// Marks an update path served from a local depot; the client then reads its data locally.
constexpr const char* kLocalDepotMark = "vestro-depot";

}  // namespace

fs::path ClientExecutablePath(const std::wstring& installFolder, const std::string& processName) {
    const std::string folder = plat::ToUtf8(installFolder);
    CInstallPathResolver resolver(folder);
    const ResolvedPath resolved = resolver.Resolve(processName);
    // The resolver decides first. Only a name it reports neither as a file nor as missing is
    // joined by hand, with backslashes turned into slashes, so "bin\game.exe" becomes
    // <folder>/bin/game.exe.
    if (resolved.state == ResolvedState::File || resolved.state == ResolvedState::Missing)
        return resolved.native;
    // Not a plain name below the folder: the distributor's value is used as written.
    std::string native = processName;
    for (char& c : native) {
        if (c == '\\')
            c = '/';
    }
    return fs::path(folder) / native;
}

std::vector<std::wstring> ClientArguments(const ClientCommandValues& values) {
    std::vector<std::wstring> argv{
        ClientExecutablePath(values.installFolder, values.processName).wstring()};
    for (std::wstring& argument : plat::SplitArguments(plat::FromUtf8(values.processArgs)))
        argv.push_back(std::move(argument));
    argv.push_back(L"-server");
    argv.push_back(values.serverUrl);
    if (!values.taskbarIdentity.empty()) {
        argv.push_back(L"-appID");
        argv.push_back(values.taskbarIdentity);
    }
    // Each pair goes out as flag then value, and is left out whole when the value is empty, so no
    // flag is ever followed by nothing.
    const std::pair<const wchar_t*, const std::string*> optional[] = {
        {L"-affiliateid", &values.affiliateId},
        {L"-referrerid", &values.referrerId},
        {L"-promocode", &values.promoCode},
    };
    for (const auto& [name, value] : optional) {
        if (value->empty())
            continue;
        argv.push_back(name);
        argv.push_back(plat::FromUtf8(*value));
    }
    // A substring test: the mark anywhere in the update path adds the flag.
    if (values.updatePath.find(kLocalDepotMark) != std::string::npos)
        argv.push_back(L"-localRun");
    return argv;
}

TaskbarIdentity ComputeTaskbarIdentity(const std::string& fullName,
                                       const std::vector<uint8_t>& iconBytes,
                                       const std::wstring& installFolder) {
    TaskbarIdentity out;
    out.name = plat::FromUtf8(fullName);
    if (!installFolder.empty())
        out.relaunchCommand = (fs::path(installFolder) / kLauncherFileName).wstring();
    const std::string folder = plat::ToUtf8(installFolder);
    // The icon's CRC seeds the CRC over the folder's UTF-8 bytes, so both change the result. With
    // an empty folder only the icon counts.
    const uint32_t checksum =
        Crc32Update(folder.data(), folder.size(), Crc32(iconBytes.data(), iconBytes.size()));
    // The signed cast prints checksums from 0x80000000 up as negative numbers, e.g. 0xFFFFFFFF as
    // "-1".
    out.identity = L"AppID_" + out.name + L"_" + std::to_wstring(static_cast<int32_t>(checksum));
    return out;
}

std::vector<uint8_t> OwnIconImage() {
    const std::vector<uint8_t>* icon = plat::FindOwnResource("ICON", kIconResourceId);
    return icon ? *icon : std::vector<uint8_t>{};
}

TaskbarIdentity ComputeOwnTaskbarIdentity(const std::string& fullName,
                                          const std::wstring& installFolder) {
    return ComputeTaskbarIdentity(fullName, OwnIconImage(), installFolder);
}
