// Every archive of the shared corpus through CRarFile, as EXPECTED.tsv says.
#include <gtest/gtest.h>

#include "common/archive/rar_file.h"
#include "common/crc32.h"
#include "tests/common/test_rar_expected.h"

namespace {

using rartest::ExpectedArchive;

// Each parameter is one row of EXPECTED.tsv, so the suite runs one test per listed archive.
class RarCorpus : public ::testing::TestWithParam<ExpectedArchive> {};

// Steps through the whole archive; the files seen go to `files`. False at the first failed step.
bool ReadAll(CRarFile& rar, std::map<std::string, std::pair<uint32_t, uint64_t>>& files,
             int& folders) {
    // The step cap stops a reader that never reports its end from hanging the run. Reaching the
    // cap counts as a failure, reported just below the loop.
    for (int step = 0; step < 100000; ++step) {
        if (!rar.ExtractNext())
            return false;
        const std::string& name = rar.GetCurrentName();
        // An empty current name after a successful step marks the end of the archive.
        if (name.empty())
            return true;
        const CBuffer& data = rar.GetCurrentData();
        // Folder entries end in a backslash. They are counted and must carry no data, but they
        // stay out of the map, because the table lists regular files only.
        if (name.back() == '\\') {
            ++folders;
            EXPECT_EQ(data.GetLength(), 0u) << name;
            continue;
        }
        files[name] = {Crc32(data.GetData(), data.GetLength()), data.GetLength()};
    }
    ADD_FAILURE() << "the reader never reached the end";
    return false;
}

TEST_P(RarCorpus, BehavesAsExpected) {
    const ExpectedArchive& expected = GetParam();
    const auto bytes = testenv::ReadFileBytes(rartest::RarCorpusDir() / expected.file);
    CRarFile rar;
    const bool opened =
        rar.Open(new CSimpleMemReadStream(bytes.data(), static_cast<int32_t>(bytes.size())));
    std::map<std::string, std::pair<uint32_t, uint64_t>> files;
    int folders = 0;
    const bool complete = opened && ReadAll(rar, files, folders);

    if (expected.verdict == "ok") {
        ASSERT_TRUE(complete) << rar.GetLastErrorText();
        EXPECT_EQ(files, expected.files);
        // The reader's entry count includes folders, so it must equal files plus folders.
        EXPECT_EQ(rar.GetEntryCount(), static_cast<int32_t>(files.size()) + folders);
        return;
    }
    // "reject" and "bad" archives must both stop early with some error text. A "reject" must be
    // one of the reader's refusals, while a "bad" must be any other error except kNone.
    ASSERT_FALSE(complete) << "a " << expected.verdict << " archive was read to its end";
    EXPECT_FALSE(rar.GetLastErrorText().empty());
    if (expected.verdict == "reject") {
        EXPECT_TRUE(IsRarRefusal(rar.GetLastError())) << rar.GetLastErrorText();
    } else {
        EXPECT_EQ(expected.verdict, "bad");
        EXPECT_NE(rar.GetLastError(), RarError::kNone);
        EXPECT_FALSE(IsRarRefusal(rar.GetLastError())) << rar.GetLastErrorText();
    }
}

// ParamName turns each archive file name into a test name made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Corpus, RarCorpus, ::testing::ValuesIn(rartest::LoadExpectedArchives()),
                         [](const auto& info) { return rartest::ParamName(info.param.file); });

TEST(RarCorpusTable, IsPresent) {
    // An empty table would silently turn the suite above into nothing.
    EXPECT_FALSE(rartest::LoadExpectedArchives().empty()) << rartest::RarCorpusDir();
}

}  // namespace
