#pragma once
// The launcher's resource archive rewritten for a studio's game from its settings file.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/resource-tool/launcher_settings.h"

// The language codes the archive's configuration offers (for the settings' "language").
std::vector<std::string> ArchiveLanguages(const std::vector<uint8_t>& archive);

// The archive with its configuration set from the settings and the settings' theme added as the
// default theme (with the shipped fonts when it brings none). The result is read back the way the
// launcher reads it at start and its theme is built on a display in memory; false with each
// problem in `problems` when the launcher would refuse it.
bool BuildLauncherArchive(const std::vector<uint8_t>& archive, const LauncherSettings& settings,
                          std::vector<uint8_t>& out, std::vector<std::string>& problems);
