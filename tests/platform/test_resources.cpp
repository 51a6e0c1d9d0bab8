#include "platform/resources.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/support/test_env.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<uint8_t> SampleFile() {
    std::vector<uint8_t> image = Bytes(
        "\x7f"
        "ELF pretend program image");
    auto file = plat::BuildResourceFile(
        image, {{"ZIP", 130, Bytes("archive bytes")}, {"SED", 131, {}}, {"ICON", 1, Bytes("png")}});
    EXPECT_TRUE(file);
    return file.value_or(std::vector<uint8_t>{});
}

void Put32At(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(v >> (8 * i));
}

size_t TrailerAt(const std::vector<uint8_t>& file) {
    return file.size() - plat::kResourceTrailerSize;
}

uint64_t DirectoryAt(const std::vector<uint8_t>& file) {
    uint64_t offset = 0;
    std::memcpy(&offset, file.data() + TrailerAt(file) + 16, 8);
    return offset;
}

// Stores the directory's CRC in the trailer again after a test changed the directory.
void ResealDirectory(std::vector<uint8_t>& file) {
    const size_t trailer = TrailerAt(file);
    uint32_t dirSize = 0;
    std::memcpy(&dirSize, file.data() + trailer + 24, 4);
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < dirSize; ++i) {
        reg ^= file[DirectoryAt(file) + i];
        for (int k = 0; k < 8; ++k)
            reg = (reg & 1) ? 0xEDB88320u ^ (reg >> 1) : reg >> 1;
    }
    Put32At(file, trailer + 28, ~reg);
}

}  // namespace

TEST(ResourceTable, BuildThenParseFindsEveryResourceWithItsBytes) {
    std::vector<uint8_t> file = SampleFile();
    plat::ResourceDirectory dir;
    ASSERT_EQ(plat::ParseResourceTable(file, dir), plat::ResourceTableStatus::Ok);
    EXPECT_EQ(dir.imageSize, 26u);
    ASSERT_EQ(dir.entries.size(), 3u);
    const plat::ResourceEntry* zip = dir.Find("ZIP", 130);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(std::string(file.begin() + zip->offset, file.begin() + zip->offset + zip->size),
              "archive bytes");
    EXPECT_EQ(zip->offset % 8, 0u);
    EXPECT_EQ(dir.Find("SED", 131)->size, 0u);
    EXPECT_EQ(dir.Find("ZIP", 131), nullptr);
    EXPECT_EQ(dir.Find("zip", 130), nullptr);
}

TEST(ResourceTable, PlainFileHasNoTable) {
    plat::ResourceDirectory dir;
    EXPECT_EQ(plat::ParseResourceTable(Bytes("short"), dir), plat::ResourceTableStatus::Absent);
    EXPECT_EQ(plat::ParseResourceTable(std::vector<uint8_t>(100, 'x'), dir),
              plat::ResourceTableStatus::Absent);
}

TEST(ResourceTable, DamagedTablesAreRefusedWithoutReadingOutOfBounds) {
    const std::vector<uint8_t> good = SampleFile();
    const size_t trailer = TrailerAt(good);
    uint64_t dirOffset = 0;
    std::memcpy(&dirOffset, good.data() + trailer + 16, 8);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"directory size beyond file", [&](auto& f) { Put32At(f, trailer + 24, 0xFFFFFF00u); }},
        {"directory offset beyond file", [&](auto& f) { Put32At(f, trailer + 16, 0x7FFFFFFFu); }},
        {"image larger than table", [&](auto& f) { Put32At(f, trailer + 8, 0x7FFFFFFFu); }},
        {"directory CRC", [&](auto& f) { f[dirOffset + 8] ^= 1; }},
        {"huge count", [&](auto& f) { f[dirOffset + 3] = 0x7F; }},
        {"truncated in front", [](auto& f) { f.erase(f.begin(), f.begin() + 30); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        c.damage(file);
        plat::ResourceDirectory dir;
        std::string why;
        EXPECT_EQ(plat::ParseResourceTable(file, dir, &why), plat::ResourceTableStatus::Damaged)
            << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(ResourceTable, EntryPointingOutsideTheFileIsRefusedEvenWithAValidCrc) {
    // A directory that passes its CRC but claims bytes past the directory start.
    std::vector<uint8_t> file = SampleFile();
    Put32At(file, DirectoryAt(file) + 4 + 16, 0x10000000u);  // size of the first entry
    ResealDirectory(file);
    plat::ResourceDirectory dir;
    EXPECT_EQ(plat::ParseResourceTable(file, dir), plat::ResourceTableStatus::Damaged);
}

// Directories with a valid CRC that the writer never produces: a name listed twice (lookups see
// one, rewrites keep both) and resources sharing bytes (filling one would change the other).
TEST(ResourceTable, DuplicateOrOverlappingEntriesAreRefused) {
    // Entries: ZIP at +4, SED at +27, ICON at +50 of the directory.
    const std::vector<uint8_t> good = SampleFile();
    const size_t dir = DirectoryAt(good);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    const Case cases[] = {
        {"SED listed as ZIP 130",
         [&](auto& f) {
             Put32At(f, dir + 27 + 4, 130);
             std::memcpy(&f[dir + 27 + 20], "ZIP", 3);
         }},
        {"ICON on the bytes of ZIP",
         [&](auto& f) { std::memcpy(&f[dir + 50 + 8], &f[dir + 4 + 8], 8); }},
        {"ZIP reaching into ICON", [&](auto& f) { Put32At(f, dir + 4 + 16, 17); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        c.change(file);
        ResealDirectory(file);
        plat::ResourceDirectory parsed;
        std::string why;
        EXPECT_EQ(plat::ParseResourceTable(file, parsed, &why), plat::ResourceTableStatus::Damaged)
            << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(ResourceTable, WriterRefusesDuplicatesAndBadTypeNames) {
    std::vector<uint8_t> image(4, 0);
    EXPECT_FALSE(plat::BuildResourceFile(image, {{"ZIP", 1, {}}, {"ZIP", 1, {}}}));
    EXPECT_FALSE(plat::BuildResourceFile(image, {{"", 1, {}}}));
    EXPECT_FALSE(plat::BuildResourceFile(image, {{std::string(65, 'T'), 1, {}}}));
    EXPECT_TRUE(plat::BuildResourceFile(image, {{"ZIP", 1, {}}, {"ZIP", 2, {}}}));
}

TEST(ResourceFile, ReadsResourcesFromDiskAndKeepsThem) {
    testenv::TempDir dir;
    std::vector<uint8_t> bytes = SampleFile();
    testenv::WriteFileBytes(dir / "exe", bytes.data(), bytes.size());
    auto file = plat::ResourceFile::Open(dir / "exe");
    ASSERT_TRUE(file);
    const std::vector<uint8_t>* icon = file->Find("ICON", 1);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(*icon, Bytes("png"));
    EXPECT_EQ(file->Find("ICON", 1), icon);
    EXPECT_EQ(file->Find("ICON", 2), nullptr);

    std::vector<uint8_t> damaged = bytes;
    damaged[damaged.size() - 1] ^= 0xFF;
    testenv::WriteFileBytes(dir / "damaged", damaged.data(), damaged.size());
    std::string why;
    EXPECT_EQ(plat::ResourceFile::Open(dir / "damaged", &why), nullptr);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(plat::ResourceFile::Open(dir / "missing"), nullptr);
}

TEST(ResourceFile, TestProgramWithoutTableHasNoOwnResources) {
    EXPECT_EQ(plat::FindOwnResource("ZIP", 130), nullptr);
    std::vector<uint8_t> self;
    EXPECT_EQ(plat::ReadWholeFileBytes(plat::OwnExecutableFileForReading(), self), 0);
    EXPECT_GT(self.size(), 1000u);
    EXPECT_NE(plat::ReadWholeFileBytes("/nonexistent/file", self), 0);
}

// A pipe or a folder named as a launcher is refused at once; reading one would wait or fail late.
TEST(ResourceFile, PipesAndFoldersAreRefusedWithoutWaiting) {
    testenv::TempDir dir;
    const auto fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = dir.path() / "folder";
    std::filesystem::create_directory(folder);
    for (const auto& path : {fifo, folder}) {
        SCOPED_TRACE(path.string());
        std::vector<uint8_t> bytes;
        EXPECT_NE(plat::ReadWholeFileBytes(path, bytes), 0);
        std::string why;
        EXPECT_EQ(plat::ResourceFile::Open(path, &why), nullptr);
        EXPECT_FALSE(why.empty());
    }
}
