// The publisher's --actions: a fragment it checks before publishing and copies into the manifest.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

class PublisherActions : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp_ / "game" / "bin");
        testenv::WriteFileText(temp_ / "game" / "bin" / "game.exe", "game");
    }

    testenv::ToolRun Publish(const std::string& fragment) {
        testenv::WriteFileText(temp_ / "actions.xml", fragment);
        return testenv::RunBuiltTool(
            "publisher", {"--client-version", "2.5", "--actions", (temp_ / "actions.xml").string(),
                          (temp_ / "game").string(), (temp_ / "out").string()});
    }

    testenv::TempDir temp_;
};

TEST_F(PublisherActions, CopiesACheckedFragmentIntoTheManifest) {
    const auto run = Publish(
        "<ACTIONS>\n"
        "  <SETLONGNAME id=\"1\" oldlongname=\"Old\" newlongname=\"New\" oldshortname=\"o\" "
        "newshortname=\"n\" oldregpath=\"\"/>\n"
        "  <RENAME id=\"2\" name=\"bin\\old.dll\" toname=\"lib\\new.dll\" verStart=\"2.4\" "
        "verEnd=\"2.4.9.9\"/>\n"
        "  <RENAME name=\"cache\\\"/>\n"
        "  <SETSTR id=\"3\" cmd=\"-i s/a/b/ cfg.ini\"/>\n"
        "</ACTIONS>\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    tinyxml2::XMLDocument document;
    const std::string xml = testenv::ReadFileText(temp_ / "out" / "update.xml");
    ASSERT_EQ(document.Parse(xml.c_str(), xml.size()), tinyxml2::XML_SUCCESS);
    const auto* actions = document.RootElement()->FirstChildElement("ACTIONS");
    ASSERT_NE(actions, nullptr);
    std::vector<std::string> kinds;
    for (const auto* e = actions->FirstChildElement(); e; e = e->NextSiblingElement())
        kinds.push_back(e->Name());
    EXPECT_EQ(kinds, (std::vector<std::string>{"SETLONGNAME", "RENAME", "RENAME", "SETSTR"}));
    const auto* rename = actions->FirstChildElement("RENAME");
    EXPECT_STREQ(rename->Attribute("name"), "bin\\old.dll");
    EXPECT_STREQ(rename->Attribute("verEnd"), "2.4.9.9");
    EXPECT_STREQ(actions->FirstChildElement("SETSTR")->Attribute("cmd"), "-i s/a/b/ cfg.ini");
    // The packages are still there beside it.
    EXPECT_NE(document.RootElement()->FirstChildElement("PACK"), nullptr);
}

TEST_F(PublisherActions, RefusesWrongFragmentsBeforePublishing) {
    struct Case {
        std::string fragment;
        const char* message;
    };
    std::string deep;
    for (int i = 0; i < 64; ++i)
        deep += "d\\";
    deep += "x.dll";
    const std::vector<Case> cases = {
        {"<ACTIONS><RENAME name=\"a\"></ACTIONS>", "not well-formed"},
        {"<UPDATE/>", "one element, ACTIONS"},
        {"<ACTIONS/><ACTIONS/>", "one element, ACTIONS"},
        {"<ACTIONS><DELETE name=\"a\"/></ACTIONS>", "only RENAME, SETSTR and SETLONGNAME"},
        {"<ACTIONS><RENAME name=\"a\" to=\"b\"/></ACTIONS>", "unknown attribute \"to\""},
        {"<ACTIONS><RENAME toname=\"b\"/></ACTIONS>", "needs a non-empty \"name\""},
        {"<ACTIONS><SETSTR cmd=\"\"/></ACTIONS>", "needs a non-empty \"cmd\""},
        {"<ACTIONS><SETSTR id=\"-3\" cmd=\"x\"/></ACTIONS>", "id \"-3\""},
        {"<ACTIONS><SETSTR id=\"4294967296\" cmd=\"x\"/></ACTIONS>", "id \"4294967296\""},
        {"<ACTIONS><SETSTR id=\"7\" cmd=\"x\"/><RENAME id=\"7\" name=\"a\"/></ACTIONS>",
         "id 7 is used twice"},
        {"<ACTIONS><SETSTR cmd=\"x\" verStart=\"2.x\"/></ACTIONS>", "verStart \"2.x\""},
        {"<ACTIONS><SETSTR cmd=\"x\" verEnd=\"1.2.3.4.5\"/></ACTIONS>", "verEnd \"1.2.3.4.5\""},
        {"<ACTIONS><SETSTR cmd=\"x\" verEnd=\"2..5\"/></ACTIONS>", "verEnd \"2..5\""},
        {"<ACTIONS><RENAME name=\"..\\outside.txt\"/></ACTIONS>", "\"..\" component"},
        {"<ACTIONS><RENAME name=\"a\" toname=\"b\\..\\..\\c\"/></ACTIONS>", "\"..\" component"},
        {"<ACTIONS><RENAME name=\"/etc/passwd\"/></ACTIONS>", "absolute"},
        {"<ACTIONS><RENAME name=\"a.dll\" toname=\"Launcher.exe\"/></ACTIONS>",
         "launcher's own files"},
        {"<ACTIONS><SETSTR cmd=\"-i s/a/b/ ./Update.xml\"/></ACTIONS>", "launcher's own files"},
        {"<ACTIONS><RENAME name=\"a.dll\" toname=\"" + deep + "\"/></ACTIONS>",
         "more than 64 names"},
        {"<ACTIONS><SETLONGNAME oldlongname=\"a\" newlongname=\"b\" oldshortname=\"s\" "
         "newshortname=\"s\"/></ACTIONS>",
         "needs \"oldregpath\""},
        {"<ACTIONS><SETLONGNAME oldlongname=\"a\" newlongname=\"b\" oldshortname=\"s\"/>"
         "</ACTIONS>",
         "needs a non-empty \"newshortname\""},
        {"<ACTIONS><RENAME name=\"a\"><SETSTR cmd=\"x\"/></RENAME></ACTIONS>", "holds an element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        const auto run = Publish(c.fragment);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // One line says what is wrong.
        EXPECT_EQ(run.output.find("--actions"), run.output.rfind("--actions")) << run.output;
        EXPECT_FALSE(fs::exists(temp_ / "out" / "update.xml"));
    }
    const auto missing = testenv::RunBuiltTool(
        "publisher", {"--client-version", "2.5", "--actions", (temp_ / "none.xml").string(),
                      (temp_ / "game").string(), (temp_ / "out").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.output.find("cannot read"), std::string::npos) << missing.output;
}

}  // namespace
