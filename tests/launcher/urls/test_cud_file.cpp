/*
 * Exercises CUrlSelector, which builds the login and data-update URL lists from a predefined
 * ClientUpdateData element, an optional list passed to Init and a CUD.dat file, then selects
 * servers, saves the file enciphered with the default key, and merges data received later or
 * written by another program. Each CudFileTest gets a fresh temporary folder and a log collector.
 * Init parses the predefined text, attaches the collector and calls cud.Init with the file path in
 * that folder, so a test shapes the outcome by what it writes to CUD.dat beforehand. Many checks
 * look for exact log lines, which makes the log text part of what is tested. The free functions
 * FilterListMatches, CudFilePath and MaskUrlCredentials are tested on their own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/cipher.h"
#include "launcher/urls/cud_xml.h"
#include "launcher/urls/url_selector.h"
#include "platform/text/text.h"
#include "tests/launcher/urls/cud_test_support.h"
#include "tests/support/test_env.h"

namespace {

using Urls = std::vector<std::string>;

// One face "game" with logins p1 and p2 and data-update URL u1. The replacements cover each case:
// a new URL, none given ("gone" is dropped), a URL already present elsewhere ("dup" to f2), and a
// URL mapped to itself.
constexpr const char* kPredefined = R"(<ClientUpdateData>
  <Face id="game" askLoginURL="false">
    <LoginURLs><URL>http://p1</URL><URL>http://p2</URL></LoginURLs>
    <DataUpdateURLs><URL>http://u1</URL></DataUpdateURLs>
  </Face>
  <ReplaceURLs>
    <Replace from="http://old" to="http://new"/>
    <Replace from="http://gone"/>
    <Replace from="http://dup" to="http://f2"/>
    <Replace from="http://same" to="http://same"/>
  </ReplaceURLs>
</ClientUpdateData>)";

// Writes the file as plain text, not enciphered; the loader accepts that too, as the debug test
// also shows. extra goes after the Face but inside the root.
std::string FileDocument(const std::string& faceId, const Urls& logins,
                         const std::string& extra = "") {
    std::string xml = "<ClientUpdateData><Face id=\"" + faceId + "\"><LoginURLs>";
    for (const std::string& url : logins)
        xml += "<URL>" + url + "</URL>";
    return xml + "</LoginURLs></Face>" + extra + "</ClientUpdateData>";
}

// The default key's cipher text, used as the source for the damaged-file cases.
std::vector<uint8_t> EncipherText(const std::string& text) {
    CBuffer out;
    EXPECT_TRUE(CCipher::Encipher(kDefaultCudKeyHex, reinterpret_cast<const uint8_t*>(text.data()),
                                  uint32_t(text.size()), out));
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetLength());
}

// Returns an empty string when deciphering fails, so later finds and comparisons fail the test
// instead of reading garbage.
std::string DecipherFile(const std::filesystem::path& path) {
    auto bytes = testenv::ReadFileBytes(path);
    CBuffer out;
    if (!CCipher::Decipher(kDefaultCudKeyHex, bytes.data(), uint32_t(bytes.size()), out))
        return {};
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetLength());
}

class CudFileTest : public ::testing::Test {
protected:
    std::wstring Path() const { return plat::FromUtf8((temp_ / "CUD.dat").string()); }

    // The PredefinedCud holder, and with it the element, is destroyed when this returns, so the
    // tests depend on cud.Init taking what it needs from the element during the call.
    bool Init(CUrlSelector& cud, const std::vector<std::string>& serverUrls = {},
              bool debug = false, const char* predefined = kPredefined) {
        PredefinedCud element(predefined);
        cud.SetLogFunction(&CudLogCollector::Write, &log_);
        return cud.Init(element.Element(), serverUrls, Path(), debug);
    }

    testenv::TempDir temp_;
    CudLogCollector log_;
};

TEST_F(CudFileTest, FirstRunWithoutFileThenEncipheredSave) {
    CUrlSelector cud;
    // The folder is empty, so the file cannot be opened and only the predefined list is used.
    ASSERT_TRUE(Init(cud));
    EXPECT_TRUE(log_.HasLine("Initializing CUD... OK")) << log_.All();
    EXPECT_TRUE(log_.HasLine("Loading CUD file... cannot open CUD file"));
    EXPECT_EQ(cud.GetLoginURLs(), (Urls{"http://p1", "http://p2"}));
    ASSERT_TRUE(cud.SelectServerURL());
    ASSERT_TRUE(cud.SaveFile(false));
    EXPECT_TRUE(log_.HasLine("Saving CUD file... OK"));
    EXPECT_FALSE(cud.IsModified());

    auto bytes = testenv::ReadFileBytes(temp_ / "CUD.dat");
    std::string xml;
    ASSERT_TRUE(cud.ToXml(xml));
    // The cipher text is the XML length rounded up to the next multiple of 16, with a whole block
    // added when the length is already a multiple: 100 bytes give 112, and 96 give 112 as well.
    EXPECT_EQ(bytes.size(), (xml.size() / 16 + 1) * 16);
    EXPECT_EQ(DecipherFile(temp_ / "CUD.dat"), xml);
    EXPECT_NE(xml.find("<SelectedURL>http://p1</SelectedURL>"), std::string::npos);
    // Before anything is known of the location, both values are written as "N/A".
    EXPECT_NE(xml.find("<Location country=\"N/A\" city=\"N/A\"/>"), std::string::npos);

    // Nothing changed since: not written again.
    EXPECT_FALSE(cud.SaveFile(false));
    // A save with nothing modified returns false and logs a reason instead of rewriting the file.
    EXPECT_TRUE(log_.HasLine("Saving CUD file... not modified"));

    // The next run starts with the server selected last.
    CUrlSelector next;
    ASSERT_TRUE(Init(next));
    // The selection saved by the first run is read back, and the next SelectServerURL keeps it
    // rather than moving on to p2.
    EXPECT_EQ(next.GetSelectedURL(), "http://p1");
    ASSERT_TRUE(next.SelectServerURL());
    EXPECT_EQ(next.GetSelectedURL(), "http://p1");
}

TEST_F(CudFileTest, SourcesTakePrecedenceInOrder) {
    struct Case {
        const char* name;
        Urls placeholder;
        std::string file;  // "" = no file
        Urls expectedLogins;
        std::string expectedSelected;
    } cases[] = {
        {"predefined only", {}, "", {"http://p1", "http://p2"}, ""},
        {"placeholder replaces predefined", {"http://s1"}, "", {"http://s1"}, ""},
        {"file wins over both",
         {"http://s1"},
         FileDocument("game", {"http://f1", "http://f2"}, "<SelectedURL>http://f2</SelectedURL>"),
         {"http://f1", "http://f2"},
         "http://f2"},
        {"empty file list keeps the predefined one",
         {},
         FileDocument("game", {}, "<SelectedURL>http://p2</SelectedURL>"),
         {"http://p1", "http://p2"},
         "http://p2"},
        {"other face id contributes nothing",
         {},
         FileDocument("other", {"http://f1"},
                      "<SelectedURL>http://f1</SelectedURL><Location country=\"DE\" city=\"X\"/>"),
         {"http://p1", "http://p2"},
         ""},
        {"replacements apply to the file's lists",
         {},
         FileDocument("game",
                      {"http://old", "http://gone", "http://dup", "http://f2", "http://same"}),
         {"http://new", "http://f2", "http://same"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file of its own, but log_ is never cleared, so the check
        // after the loop sees lines from every case.
        std::filesystem::remove(temp_ / "CUD.dat");
        if (!c.file.empty())
            testenv::WriteFileText(temp_ / "CUD.dat", c.file);
        CUrlSelector cud;
        ASSERT_TRUE(Init(cud, c.placeholder));
        EXPECT_EQ(cud.GetLoginURLs(), c.expectedLogins);
        // A selected URL comes only from a file whose face id matches; the predefined data has
        // none.
        EXPECT_EQ(cud.GetSelectedURL(), c.expectedSelected);
        // No file here carries data-update URLs, so that list always comes from the predefined
        // element.
        EXPECT_EQ(cud.GetDataUpdateURLs(), Urls{"http://u1"});
    }
    // Only the replacements case logs this: old becomes new, gone is dropped and dup becomes f2,
    // which is already listed and so appears once, giving 3; same mapped to itself is not counted.
    EXPECT_TRUE(log_.HasLine("Replacing URLs in loaded CUD file... 3 URLs replaced/removed"))
        << log_.All();
}

TEST_F(CudFileTest, PredefinedFailures) {
    struct Case {
        const char* name;
        const char* xml;
        Urls placeholder;
        const char* logged;
    } cases[] = {
        {"no Face",
         "<ClientUpdateData/>",
         {},
         "Initializing CUD... failed to parse predefined CUD"},
        {"Face without id",
         "<ClientUpdateData><Face/></ClientUpdateData>",
         {},
         "Initializing CUD... failed to parse predefined CUD"},
        {"no server URLs",
         "<ClientUpdateData><Face id=\"g\"/></ClientUpdateData>",
         {},
         "Initializing CUD... list of predefined server URLs is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        CUrlSelector cud;
        // Init returns false and the selector stays uninitialized; the reason is logged on the
        // "Initializing CUD..." line.
        EXPECT_FALSE(Init(cud, c.placeholder, false, c.xml));
        EXPECT_TRUE(log_.HasLine(c.logged)) << log_.All();
        EXPECT_FALSE(cud.IsInitialized());
    }
    // The placeholder's list alone is enough.
    CUrlSelector cud;
    // The same Face with no URLs is accepted once a list is passed to Init.
    EXPECT_TRUE(
        Init(cud, {"http://s1"}, false, "<ClientUpdateData><Face id=\"g\"/></ClientUpdateData>"));
}

TEST_F(CudFileTest, DamagedFileIsIgnoredCleanly) {
    const std::string good = FileDocument("game", {"http://f1"});
    std::vector<uint8_t> enciphered = EncipherText(good);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"random bytes", std::vector<uint8_t>(100, 0xA5)},
        {"cipher text cut short", std::vector<uint8_t>(enciphered.begin(), enciphered.end() - 5)},
        {"cipher text missing its last block",
         std::vector<uint8_t>(enciphered.begin(), enciphered.end() - 16)},
        {"plain text cut short", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"zero bytes", std::vector<uint8_t>(64, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        testenv::WriteFileBytes(temp_ / "CUD.dat", c.bytes.data(), c.bytes.size());
        CUrlSelector cud;
        ASSERT_TRUE(Init(cud));
        // Every damaged file leads to the same log line and leaves the predefined list in use.
        EXPECT_TRUE(log_.HasLine("Loading CUD file... failed to parse CUD file")) << log_.All();
        EXPECT_EQ(cud.GetLoginURLs(), (Urls{"http://p1", "http://p2"}));
    }
    // A file enciphered with another key is no use either.
    CUrlSelector otherKey("000102030405060708090a0b0c0d0e0f");
    testenv::WriteFileBytes(temp_ / "CUD.dat", enciphered.data(), enciphered.size());
    ASSERT_TRUE(Init(otherKey));
    EXPECT_EQ(otherKey.GetLoginURLs(), (Urls{"http://p1", "http://p2"}));
}

// A file far larger than any saved list (here sparse, so the test writes nothing) is refused
// before it is read, and the next save replaces it.
TEST_F(CudFileTest, HugeFileIsRefusedUnreadAndReplacedBySave) {
    testenv::WriteFileText(temp_ / "CUD.dat", FileDocument("game", {"http://f1"}));
    // Grows the file to 64 MiB (67,108,864 bytes) without writing those bytes; the size alone gets
    // it refused.
    std::filesystem::resize_file(temp_ / "CUD.dat", 64u << 20);
    CUrlSelector cud;
    ASSERT_TRUE(Init(cud));
    EXPECT_TRUE(log_.HasLine("Loading CUD file... CUD file too large")) << log_.All();
    EXPECT_EQ(cud.GetLoginURLs(), (Urls{"http://p1", "http://p2"}));
    ASSERT_TRUE(cud.SaveFile(false));
    // The save writes only the current list, so the file becomes small again and deciphers to the
    // predefined URLs.
    EXPECT_LT(std::filesystem::file_size(temp_ / "CUD.dat"), 4096u);
    EXPECT_NE(DecipherFile(temp_ / "CUD.dat").find("http://p1"), std::string::npos);
}

TEST_F(CudFileTest, PlainDebugFileIsReadAndWrittenBackEnciphered) {
    CUrlSelector debugRun;
    // With debug set the file is written as plain XML, which the rfind at position 0 confirms by
    // checking the start.
    ASSERT_TRUE(Init(debugRun, {}, true));
    ASSERT_TRUE(debugRun.SelectServerURL());
    ASSERT_TRUE(debugRun.SaveFile(false));
    const std::string plain = testenv::ReadFileText(temp_ / "CUD.dat");
    ASSERT_EQ(plain.rfind("<ClientUpdateData>", 0), 0u) << plain;

    CUrlSelector normalRun;
    ASSERT_TRUE(Init(normalRun));
    EXPECT_EQ(normalRun.GetSelectedURL(), "http://p1");
    ASSERT_TRUE(normalRun.SaveFile(false));
    // A normal run reads the plain file and writes back the same XML, now enciphered.
    EXPECT_EQ(DecipherFile(temp_ / "CUD.dat"), plain);
}

TEST_F(CudFileTest, FailedWriteKeepsTheOldFile) {
    CUrlSelector cud;
    ASSERT_TRUE(Init(cud));
    ASSERT_TRUE(cud.SaveFile(false));
    const auto before = testenv::ReadFileBytes(temp_ / "CUD.dat");
    ASSERT_TRUE(cud.SelectServerURL());
    // After p1, the second selection moves to p2, so there is a change pending to save.
    ASSERT_TRUE(cud.SelectServerURL());  // p2: something new to save

    // The folder is out of reach for a moment (moved away): no temporary can be created.
    const std::filesystem::path away = temp_.path().string() + ".away";
    // Moving the whole folder away means no temporary file can be created beside CUD.dat, so the
    // save fails before touching the old file.
    std::filesystem::rename(temp_.path(), away);
    EXPECT_FALSE(cud.SaveFile(false));
    std::filesystem::rename(away, temp_.path());
    EXPECT_TRUE(log_.HasLine("Saving CUD file... cannot open CUD file for writing")) << log_.All();
    EXPECT_EQ(testenv::ReadFileBytes(temp_ / "CUD.dat"), before);
    // The failed save leaves the modified flag set, so the change is still pending for the next
    // save.
    EXPECT_TRUE(cud.IsModified());

    // The file itself cannot be replaced: the write fails and nothing is left behind.
    std::filesystem::remove(temp_ / "CUD.dat");
    // A non-empty directory named CUD.dat cannot be replaced by the written file, so the write
    // step itself fails.
    std::filesystem::create_directories(temp_ / "CUD.dat" / "busy");
    EXPECT_FALSE(cud.SaveFile(false));
    EXPECT_TRUE(log_.HasLine("Saving CUD file... CUD file writing failed")) << log_.All();
    EXPECT_TRUE(cud.IsModified());
    std::filesystem::remove_all(temp_ / "CUD.dat");
    // The folder is empty only once the blocking directory is gone, which shows the failed save
    // left no temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));  // no temporary left behind

    // Once the way is clear the pending change is written.
    EXPECT_TRUE(cud.SaveFile(false));
    EXPECT_NE(DecipherFile(temp_ / "CUD.dat").find("http://p2</SelectedURL>"), std::string::npos);
}

// Several launchers of one installation save at the same time: every save succeeds, the file is
// always one whole save, and no temporary is left.
TEST_F(CudFileTest, ConcurrentSavesAllSucceed) {
    // Four selectors save 60 times each, 240 saves in all, into one file.
    constexpr int kWriters = 4;
    constexpr int kSaves = 60;
    std::vector<std::unique_ptr<CUrlSelector>> writers;
    std::vector<CudLogCollector> logs(kWriters);
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(std::make_unique<CUrlSelector>());
        ASSERT_TRUE(Init(*writers.back()));
        // The log is attached after Init, so each writer logs to its own collector;
        // CudLogCollector has no locking and cannot be shared across threads.
        writers.back()->SetLogFunction(&CudLogCollector::Write, &logs[size_t(i)]);
    }
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (auto& writer : writers) {
        threads.emplace_back([&failed, cud = writer.get()] {
            for (int save = 0; save < kSaves; ++save) {
                // Every selection marks the list modified (once the list is depleted, too), so
                // there is always something to save.
                cud->SelectServerURL();
                // The counter is atomic because every thread increments it.
                if (!cud->SaveFile(false))
                    ++failed;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failed.load(), 0);
    // The file must decipher to a whole document; a mix of two saves would fail to decipher.
    EXPECT_NE(DecipherFile(temp_ / "CUD.dat").find("<ClientUpdateData"), std::string::npos);
    size_t entries = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(temp_.path()))
        ++entries;
    // Only CUD.dat remains, so no save left its temporary behind.
    EXPECT_EQ(entries, 1u);
}

TEST_F(CudFileTest, SaveWithMergeTakesNewRtdFromTheFile) {
    testenv::WriteFileText(temp_ / "CUD.dat",
                           FileDocument("game", {},
                                        "<Location country=\"AT\" city=\"Wien\"/>"
                                        "<LastKnownGoodURL>http://lkg1</LastKnownGoodURL>"));
    CUrlSelector cud;
    ASSERT_TRUE(Init(cud));
    EXPECT_EQ(cud.GetState().country, "AT");
    EXPECT_EQ(cud.GetState().LastKnownGoodURL, "http://lkg1");

    // Another program rewrites the file meanwhile; an empty value never clears ours.
    testenv::WriteFileText(temp_ / "CUD.dat",
                           FileDocument("game", {},
                                        "<Location country=\"DE\" city=\"\"/>"
                                        "<LastKnownGoodURL>http://lkg2</LastKnownGoodURL>"));
    log_.Clear();
    // Saving with merge reads the file again first and takes the location and last-known-good URL
    // from it before writing.
    ASSERT_TRUE(cud.SaveFile(true));
    EXPECT_TRUE(log_.HasLine("Saving CUD file... need to merge RTD")) << log_.All();
    EXPECT_TRUE(log_.HasLine("Loading CUD file... OK"));
    EXPECT_TRUE(log_.HasLine("Updating RTD... RTD updated"));
    EXPECT_EQ(cud.GetState().country, "DE");
    // The empty city in the rewritten file does not replace Wien; the non-empty country and URL do
    // replace ours.
    EXPECT_EQ(cud.GetState().city, "Wien");
    EXPECT_EQ(cud.GetState().LastKnownGoodURL, "http://lkg2");
    const std::string written = DecipherFile(temp_ / "CUD.dat");
    EXPECT_NE(written.find("<LastKnownGoodURL>http://lkg2</LastKnownGoodURL>"), std::string::npos);
    EXPECT_NE(written.find("country=\"DE\" city=\"Wien\""), std::string::npos);

    ASSERT_TRUE(cud.SelectServerURL());
    log_.Clear();
    ASSERT_TRUE(cud.SaveFile(true));
    // The file is unchanged since our own write, so the merge finds nothing new, although the
    // selection still makes the save go ahead.
    EXPECT_TRUE(log_.HasLine("Updating RTD... no new RTD")) << log_.All();
}

TEST_F(CudFileTest, ReceivedDataMergesByLocation) {
    const std::string received = R"(<ClientUpdateData><Face id="game">
        <LoginURLs country="DE, AT"><URL>http://eu</URL></LoginURLs>
        <LoginURLs><URL>http://any1</URL><URL>http://any2</URL></LoginURLs>
        <DataUpdateURLs><URL>http://u1</URL></DataUpdateURLs>
      </Face></ClientUpdateData>)";
    struct Case {
        const char* name;
        const char* location;  // "" = no file
        Urls expected;
    } cases[] = {
        {"country listed (case and blanks ignored)",
         "<Location country=\"at\" city=\"N/A\"/>",
         {"http://eu"}},
        {"country unknown", "", {"http://any1", "http://any2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(temp_ / "CUD.dat");
        // An empty location string means no file is written, so the country stays unknown.
        if (*c.location)
            testenv::WriteFileText(temp_ / "CUD.dat", FileDocument("game", {}, c.location));
        CUrlSelector cud;
        ASSERT_TRUE(Init(cud));
        log_.Clear();
        EXPECT_TRUE(cud.MergeReceivedData(received.c_str()));
        EXPECT_TRUE(log_.HasLine("Updating CUD by incoming data... OK")) << log_.All();
        // "at" matches the list "DE, AT"; with no country known, the list without a country
        // attribute is used instead.
        EXPECT_EQ(cud.GetLoginURLs(), c.expected);
        // The same document again changes nothing.
        EXPECT_FALSE(cud.MergeReceivedData(received.c_str()));
        EXPECT_TRUE(log_.HasLine("Updating CUD by incoming data... no new URLs"));
    }
}

// A received list names each server once and only a few of them: thousands of URLs, or one server
// named thousands of times, would each get their tries and keep a failing run going for days.
TEST_F(CudFileTest, ReceivedListsAreShortAndNameEachServerOnce) {
    std::string logins;
    std::string updates;
    Urls expected;
    // 1000 entries cycle through the 40 servers s0 to s39; the expected result is the first 16 in
    // order, s0 to s15, each once.
    for (int i = 0; i < 1000; ++i) {
        const std::string url = "http://s" + std::to_string(i % 40);
        logins += "<URL>" + url + "</URL>";
        updates += "<URL>http://same</URL>";
        if (i < 16)
            expected.push_back(url);
    }
    const std::string received = "<ClientUpdateData><Face id=\"game\"><LoginURLs>" + logins +
                                 "</LoginURLs><DataUpdateURLs>" + updates +
                                 "</DataUpdateURLs></Face></ClientUpdateData>";
    CUrlSelector cud;
    ASSERT_TRUE(Init(cud));
    EXPECT_TRUE(cud.MergeReceivedData(received.c_str()));
    EXPECT_EQ(cud.GetLoginURLs(), expected);
    // The 1000 copies of one data-update URL collapse into a single entry.
    EXPECT_EQ(cud.GetDataUpdateURLs(), Urls{"http://same"});
}

TEST(CudLocationFilterTest, ItemsMatchWholeAndWithinTheLimit) {
    // 250 characters, then an item that crosses the 255-character limit.
    const std::string crossing = std::string(250, 'x') + ",DEUTSCHLAND";
    const std::string withinThenLong = "AT," + std::string(300, 'y');
    struct Case {
        const char* name;
        const char* list;  // nullptr = attribute absent
        const char* value;
        bool matches;
    } cases[] = {
        {"absent", nullptr, "DE", true},
        {"empty", "", "DE", true},
        {"listed, case and blanks ignored", " de , AT", "at", true},
        {"not listed", "DE,AT", "CH", false},
        {"empty item names no place", "DE,,AT", "", false},
        {"trailing comma names no place", "DE,", "", false},
        {"item cut by the limit does not match its head", crossing.c_str(), "DEUT", false},
        {"item beyond the limit is ignored", crossing.c_str(), "DEUTSCHLAND", false},
        {"whole item before the limit still counts", withinThenLong.c_str(), "at", true},
    };
    // An absent or empty list matches any value, and an empty value matches no item. In the
    // crossing case the item starts at character 251, so only "DEUT" lies within the 255-character
    // limit, and neither "DEUT" nor "DEUTSCHLAND" matches.
    for (const Case& c : cases)
        EXPECT_EQ(FilterListMatches(c.list, c.value), c.matches) << c.name;
}

TEST_F(CudFileTest, ReceivedDataThatDoesNotParseChangesNothing) {
    CUrlSelector cud;
    ASSERT_TRUE(Init(cud));
    for (const char* text :
         {"", "not xml", "<ClientUpdateData><Face id=\"other\"/></ClientUpdateData>",
          "<ClientUpdateData><Face><LoginURLs><URL>x</URL></LoginURLs></Face>"
          "</ClientUpdateData>"}) {
        SCOPED_TRACE(text);
        log_.Clear();
        EXPECT_FALSE(cud.MergeReceivedData(text));
        // Only the lineEnd flag splits the collected lines, so a "\n" inside a written text stays
        // within one collected line.
        EXPECT_EQ(log_.lines[1], "Updating CUD by incoming data... \nFailed to parse CUD file");
        EXPECT_EQ(cud.GetLoginURLs(), (Urls{"http://p1", "http://p2"}));
    }
}

TEST(CudPathTest, FileBesideTheInstallFolder) {
    // An empty folder gives the bare name, and a trailing separator is not doubled.
    EXPECT_EQ(CudFilePath(L""), L"CUD.dat");
    EXPECT_EQ(CudFilePath(L"/opt/game"), L"/opt/game/CUD.dat");
    EXPECT_EQ(CudFilePath(L"/opt/game/"), L"/opt/game/CUD.dat");
}

TEST(CudLogTest, CredentialsAreMasked) {
    // Only the user part between the scheme and the host's "@" is masked; an "@" in the path or
    // the query after the host stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"http://u:p@host/x", "http://***@host/x"},
        {"<URL>https://a@b.c</URL> and ftp://x:y@z?q=@",
         "<URL>https://***@b.c</URL> and ftp://***@z?q=@"},
        {"http://host/path@notuser", "http://host/path@notuser"},
        {"no url", "no url"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(MaskUrlCredentials(in), out) << in;
}

}  // namespace
