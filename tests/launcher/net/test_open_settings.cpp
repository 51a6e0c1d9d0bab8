// The transport's open settings from the launcher configuration.
#include <gtest/gtest.h>

#include <tinyxml2.h>

#include "launcher/net/open_settings.h"

namespace {

TEST(OpenSettings, DistributorCaFileIsOptionalAndRelativeToTheLauncher) {
    struct Case {
        const char* xml;
        const char* caFile;
    } cases[] = {
        {"<common/>", ""},
        {"<common><network caFile=\"\"/></common>", ""},
        {"<common><network caFile=\"certs/ca.pem\"/></common>", "/opt/game/certs/ca.pem"},
        {"<common><network caFile=\"/etc/game/ca.pem\"/></common>", "/etc/game/ca.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(c.xml), tinyxml2::XML_SUCCESS);
        const NetEx::COpenSettings settings =
            NetEx::MakeLauncherOpenSettings(document.RootElement(), "/opt/game");
        EXPECT_EQ(settings.extraCaFile, c.caFile);
        EXPECT_EQ(settings.accessType, NetEx::eNetAccess_Preconfigured);
        EXPECT_EQ(settings.userAgent, "Mozilla/5.0 (Trident/7.0; rv:11.0)");
    }
}

}  // namespace
