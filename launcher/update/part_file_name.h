#pragma once
// Where the bytes of a download item wait until the file is complete. The name is tied to the
// content the file must end up with, so a file announced with another checksum or size starts a
// new part file instead of continuing a stale one.
#include <string>

#include "launcher/update/download_item.h"

// "<install>/tmp/<item name>.<launcherVersion>.<size>" for the launcher's own executable (its name
// compared without regard to case), "<install>/tmp/<CRC as 8 upper-case hex digits>.<size>" for
// every other item; sizes in decimal. Paths are not cut to any length.
std::string PartFileName(const std::string& installFolder, const CDownloadItem& item,
                         const std::string& launcherVersion);
