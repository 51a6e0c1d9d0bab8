#pragma once
// The settings the launcher opens its transport with, from the "common" element of its
// configuration: the user agent, the user's proxy settings, and a distributor's extra certificate
// authorities (element "network", attribute "caFile": a PEM file, absolute or relative to the
// launcher's folder), trusted in addition to the system's store.
#include <filesystem>

#include "launcher/net/net_messages.h"

namespace tinyxml2 {
class XMLElement;
}

namespace NetEx {

COpenSettings MakeLauncherOpenSettings(const tinyxml2::XMLElement* common,
                                       const std::filesystem::path& launcherFolder);

}  // namespace NetEx
