#include "launcher/update/part_file_name.h"

#include <cstdio>

#include "launcher/core/run_mode.h"
#include "platform/text/text.h"

std::string PartFileName(const std::string& installFolder, const CDownloadItem& item,
                         const std::string& launcherVersion) {
    const std::string folder = installFolder + "/tmp/";
    const std::string size = std::to_string(item.size);
    if (plat::EqualsNoCase(item.name, kLauncherFileName))
        return folder + item.name + "." + launcherVersion + "." + size;
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08X", item.checksum);
    return folder + checksum + "." + size;
}
