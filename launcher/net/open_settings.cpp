/*
 * Builds the launcher's transport open settings: a fixed user agent, the user's preconfigured
 * proxy settings and an optional extra certificate file.
 */
#include "launcher/net/open_settings.h"

#include "launcher/config/xml_path.h"

namespace NetEx {

COpenSettings MakeLauncherOpenSettings(const tinyxml2::XMLElement* common,
                                       const std::filesystem::path& launcherFolder) {
    COpenSettings settings;
    settings.userAgent = "Mozilla/5.0 (Trident/7.0; rv:11.0)";
    settings.accessType = eNetAccess_Preconfigured;
    if (std::optional<std::string> caFile = XmlPathString(common, "network/@caFile");
        caFile && !caFile->empty()) {
        const std::filesystem::path path(*caFile);
        // A relative name is joined to the launcher's folder; an absent or empty attribute leaves
        // extraCaFile empty.
        settings.extraCaFile = (path.is_absolute() ? path : launcherFolder / path).string();
    }
    return settings;
}

}  // namespace NetEx
