/*
 * Builds the authorization action that lets one launcher run as root. Its id is a fixed prefix
 * plus 16 hex digits of the SHA-256 of the launcher's path. The policy file's name and the XML
 * text both come from that id, so for one path the file, its name and the action inside it agree.
 */
#include "common/elevated_update.h"

#include <span>

#include "common/digest_text.h"
#include "platform/files/folders.h"

namespace {

// Replaces the five XML special characters with entity references, so a path holding "<", "&" or a
// quote cannot close an element or attribute early; every other byte, non-ASCII UTF-8 included,
// passes unchanged.
std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string ElevatedUpdateActionId(const std::string& launcherPath) {
    // The path's bytes are hashed as given, without normalisation, so two spellings of one folder
    // give two different ids.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(launcherPath.data()),
                                         launcherPath.size());
    return "org.game-launcher.update." + Sha256HexPrefix(bytes, 16);
}

std::filesystem::path ElevatedUpdatePolicyFile(const std::string& launcherPath) {
    const std::filesystem::path folder = plat::GetSpecialFolder(plat::SpecialFolder::PolicyActions);
    // With no known action folder there is nowhere to put the file, and the caller gets an empty
    // path.
    if (folder.empty())
        return {};
    return folder / (ElevatedUpdateActionId(launcherPath) + ".policy");
}

std::string ElevatedUpdatePolicyText(const std::string& launcherPath) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE policyconfig PUBLIC \"-//freedesktop//DTD PolicyKit Policy Configuration "
           "1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/PolicyKit/1/policyconfig.dtd\">\n"
           "<policyconfig>\n"
           "  <action id=\"" +
           ElevatedUpdateActionId(launcherPath) +
           "\">\n"
           "    <description>Update an installed game from its configured servers</description>\n"
           "    <message>Authentication is required to update the game installed in " +
           XmlEscaped(std::filesystem::path(launcherPath).parent_path().string()) +
           "</message>\n"
           "    <defaults>\n"
           "      <allow_any>auth_admin</allow_any>\n"
           "      <allow_inactive>auth_admin</allow_inactive>\n"
           "      <allow_active>yes</allow_active>\n"
           "    </defaults>\n"
           "    <annotate key=\"org.freedesktop.policykit.exec.path\">" +
           XmlEscaped(launcherPath) +
           "</annotate>\n"
           "  </action>\n"
           "</policyconfig>\n";
}
