// The authorization action root writes for an installation: whatever its folder is called, the
// action names exactly that launcher and lets only local active users run it without a password.
#include <gtest/gtest.h>

#include <string>

#include <tinyxml2.h>

#include "common/elevated_update.h"

namespace {

// Returns the text of the child element of that name, or "(none)" when the parent, the child or
// its text is missing, so a policy lacking an element fails as an unequal string rather than a
// null dereference.
const char* Text(const tinyxml2::XMLElement* parent, const char* name) {
    const tinyxml2::XMLElement* child = parent ? parent->FirstChildElement(name) : nullptr;
    return child && child->GetText() ? child->GetText() : "(none)";
}

TEST(ElevatedUpdateAction, NamesExactlyTheLauncherWhateverItsFolderHolds) {
    // The second path holds every character XML escapes; the third holds text shaped like a
    // closing annotate tag and a new annotate with the exec.path key, which must stay text inside
    // the single annotation.
    const std::string paths[] = {
        "/opt/Demo Quest/Launcher.exe",
        "/opt/A&B <x> \"q\" 'a'/Launcher.exe",
        "/opt/</annotate><annotate "
        "key=\"org.freedesktop.policykit.exec.path\">/bin/sh/Launcher.exe",
    };
    for (const std::string& path : paths) {
        tinyxml2::XMLDocument document;
        // Every path must still give a well-formed document with one action under its root.
        ASSERT_EQ(document.Parse(ElevatedUpdatePolicyText(path).c_str()), tinyxml2::XML_SUCCESS)
            << path;
        const tinyxml2::XMLElement* action =
            document.RootElement() ? document.RootElement()->FirstChildElement("action") : nullptr;
        ASSERT_NE(action, nullptr) << path;
        EXPECT_EQ(action->NextSiblingElement("action"), nullptr) << path;
        EXPECT_STREQ(action->Attribute("id"), ElevatedUpdateActionId(path).c_str());
        // Counting catches a second annotate element made out of the path's own text.
        int annotations = 0;
        for (const tinyxml2::XMLElement* note = action->FirstChildElement("annotate"); note;
             note = note->NextSiblingElement("annotate")) {
            ++annotations;
            EXPECT_STREQ(note->Attribute("key"), "org.freedesktop.policykit.exec.path");
            EXPECT_EQ(std::string(note->GetText() ? note->GetText() : ""), path);
        }
        EXPECT_EQ(annotations, 1) << path;
        const tinyxml2::XMLElement* defaults = action->FirstChildElement("defaults");
        // Only an active local session gets yes; inactive and any other session need admin
        // authentication.
        EXPECT_STREQ(Text(defaults, "allow_active"), "yes");
        EXPECT_STREQ(Text(defaults, "allow_inactive"), "auth_admin");
        EXPECT_STREQ(Text(defaults, "allow_any"), "auth_admin");
    }
    // One action per launcher, in the names the authorization service accepts.
    const std::string id = ElevatedUpdateActionId(paths[0]);
    EXPECT_NE(id, ElevatedUpdateActionId(paths[1]));
    // Ids differ between the first two paths and use only lowercase letters, digits, dots and
    // hyphens.
    EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-"), std::string::npos);
}

}  // namespace
