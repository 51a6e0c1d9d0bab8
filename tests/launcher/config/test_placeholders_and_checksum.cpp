/*
 * Tests the fixed-size placeholder slots carried as resources in a launcher executable, and the
 * checksum and digest computed over that executable. FakeLauncher builds a resource file holding
 * an image, an archive, each empty slot and one more resource. Fill writes encoded values into
 * slots in place, and ReadPlaceholder reads them back from a file. ComputeLauncherChecksum and
 * ComputeLauncherDigest skip the bytes of per-copy slots, found through their marker and a
 * resource-size lookup. Filling those slots therefore keeps the result, while flipping any other
 * byte or moving a slot changes it. LauncherChecksum adds retried reading, and WriteCrcFileIn
 * stores the outcome in crc.txt.
 */
#include <gtest/gtest.h>

#include "common/crc32.h"
#include "common/update_signature.h"
#include "launcher/config/crc_file.h"
#include "launcher/config/launcher_checksum.h"
#include "launcher/config/placeholders.h"
#include "platform/process/process.h"
#include "platform/resources.h"
#include "tests/support/test_env.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A fake executable: an image, an archive, the six empty slots and the assistant.
std::vector<uint8_t> FakeLauncher() {
    // Each slot starts out as EmptyPlaceholder, so a fresh fake matches an executable whose slots
    // were never filled.
    std::vector<plat::Resource> resources{{"ZIP", 130, Bytes("archive")}};
    for (const PlaceholderSlot& slot : kPlaceholderSlots)
        resources.push_back({std::string(slot.type), slot.id, EmptyPlaceholder(slot)});
    resources.push_back({"CORVANE", 132, Bytes("assistant program")});
    // Image bytes follow i*7 modulo 256, giving 3000 varied bytes that the byte-flip test below
    // must all find covered.
    std::vector<uint8_t> image(3000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7);
    return plat::BuildResourceFile(image, resources).value();
}

// The returned function keeps the parsed directory alive through the captured shared_ptr, and
// answers each type and id with that resource's size or nullopt.
ResourceSizeLookup SizesOf(const std::vector<uint8_t>& file) {
    auto dir = std::make_shared<plat::ResourceDirectory>();
    EXPECT_EQ(plat::ParseResourceTable(file, *dir), plat::ResourceTableStatus::Ok);
    return [dir](const std::string& type, uint32_t id) -> std::optional<uint32_t> {
        const plat::ResourceEntry* e = dir->Find(type, id);
        return e ? std::optional<uint32_t>(e->size) : std::nullopt;
    };
}

// Writes the value area of a slot in place, as the resource tool does.
void Fill(std::vector<uint8_t>& file, const std::string& type, const std::vector<std::string>& v) {
    plat::ResourceDirectory dir;
    // Re-parses on every call, because the slot's offset inside the file comes from the resource
    // directory.
    ASSERT_EQ(plat::ParseResourceTable(file, dir), plat::ResourceTableStatus::Ok);
    const PlaceholderSlot* slot = FindPlaceholderSlot(type);
    std::vector<uint8_t> area;
    std::string why;
    ASSERT_TRUE(EncodePlaceholderValue(*slot, v, area, &why)) << why;
    // Only the ValueSize bytes starting ValueOffset into the slot's resource are overwritten, so
    // the resource keeps its size and place in the file.
    std::copy(
        area.begin(), area.end(),
        file.begin() + std::ptrdiff_t(dir.Find(type, slot->id)->offset + slot->ValueOffset()));
}

}  // namespace

// Every empty slot is exactly slot.size bytes and reads as no value; an unknown type gives
// nullptr.
TEST(Placeholders, SlotsHaveTheirFixedSizes) {
    for (const PlaceholderSlot& slot : kPlaceholderSlots) {
        std::vector<uint8_t> empty = EmptyPlaceholder(slot);
        EXPECT_EQ(empty.size(), slot.size) << slot.type;
        EXPECT_TRUE(PlaceholderValue(&empty).empty()) << slot.type;
    }
    EXPECT_EQ(FindPlaceholderSlot("SERVER_URL")->ValueSize(), 128u);
    EXPECT_EQ(FindPlaceholderSlot("LANGUAGE")->ValueSize(), 32u);
    EXPECT_EQ(FindPlaceholderSlot("PROMOCODE")->ValueSize(), 64u);
    EXPECT_EQ(FindPlaceholderSlot("NOPE"), nullptr);
}

// A value must fit with its terminating zero, and list slots also need a list end. The 128-byte
// SERVER_URL area therefore takes one 126-character value (126 + 1 + 1) or values of 62 and 63 (63
// + 64 + 1 = 128). LANGUAGE takes a single value. Embedded zeros, empty list entries and any slot
// marker with its colon are refused.
TEST(Placeholders, EncodeRefusesWhatDoesNotFit) {
    struct Case {
        const char* slot;
        std::vector<std::string> values;
        bool ok;
    };
    const Case cases[] = {
        {"LANGUAGE", {std::string(31, 'x')}, true},
        {"LANGUAGE", {std::string(32, 'x')}, false},  // no room for the zero
        {"LANGUAGE", {"en", "de"}, false},
        {"LANGUAGE", {}, true},                         // clears the value
        {"SERVER_URL", {std::string(126, 'u')}, true},  // 126 + zero + list end
        {"SERVER_URL", {std::string(127, 'u')}, false},
        {"SERVER_URL", {std::string(62, 'a'), std::string(63, 'b')}, true},
        {"SERVER_URL", {"http://a/", ""}, false},
        {"PROMOCODE", {std::string("a\0b", 3)}, false},
        // Any slot's marker text anywhere in a value would move that slot for the checksum.
        {"PROMOCODE", {"SERVER_URL_HERE:"}, false},
        {"PROMOCODE", {"xPROMOCODE_HERE:y"}, false},
        {"SERVER_URL", {"http://a/", "http://b/?LANGUAGE_HERE:"}, false},
        {"LANGUAGE", {"REFERRER_ID_HERE:"}, false},
        {"AFFILIATE_ID", {"UPDATE_PATH_HERE"}, true},  // without the colon it is no marker
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> area;
        std::string why;
        // On success the area is exactly ValueSize bytes, ready to copy over the slot's value
        // area.
        const bool ok = EncodePlaceholderValue(*FindPlaceholderSlot(c.slot), c.values, area, &why);
        EXPECT_EQ(ok, c.ok) << c.slot << " " << c.values.size();
        if (ok) {
            EXPECT_EQ(area.size(), FindPlaceholderSlot(c.slot)->ValueSize());
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
}

// Values are read by type and id from a file on disk; an unfilled slot and an id with no resource
// both read as empty.
TEST(Placeholders, ReadPlaceholderFromAnExecutableFile) {
    testenv::TempDir dir;
    std::vector<uint8_t> file = FakeLauncher();
    Fill(file, "SERVER_URL", {"http://a/", "http://b/"});
    Fill(file, "LANGUAGE", {"de"});
    testenv::WriteFileBytes(dir / "Launcher", file.data(), file.size());
    auto exe = plat::ResourceFile::Open(dir / "Launcher");
    ASSERT_TRUE(exe);

    EXPECT_EQ(PlaceholderStringList(ReadPlaceholder(*exe, "SERVER_URL", 133)),
              (std::vector<std::string>{"http://a/", "http://b/"}));
    EXPECT_EQ(PlaceholderString(ReadPlaceholder(*exe, "LANGUAGE", 135)), "de");
    EXPECT_TRUE(ReadPlaceholder(*exe, "PROMOCODE", 138).empty());
    EXPECT_TRUE(ReadPlaceholder(*exe, "LANGUAGE", 999).empty());
    // The test program itself carries no slots: every value is empty.
    EXPECT_TRUE(ReadPlaceholder("SERVER_URL", 133).empty());
}

// PlaceholderValue works on raw resource bytes: a marker with no zero after it, a marker followed
// only by a zero, and a null pointer all give no value.
TEST(Placeholders, DamagedResourcesReadAsEmptyAndUnterminatedValuesStayInside) {
    const std::vector<uint8_t> noZero = Bytes("SERVER_URL_HERE:");
    EXPECT_TRUE(PlaceholderValue(&noZero).empty());
    const std::vector<uint8_t> markerOnly = {'M', 0};
    EXPECT_TRUE(PlaceholderValue(&markerOnly).empty());
    EXPECT_TRUE(PlaceholderValue(nullptr).empty());
    // A value that fills the area without a terminator ends at the resource end.
    std::vector<uint8_t> full = Bytes(std::string("LANGUAGE_HERE:") + '\0' + "abc");
    // "abc" has no terminator, so it is taken up to the end of the buffer and forms a one-entry
    // list.
    EXPECT_EQ(PlaceholderString(PlaceholderValue(&full)), "abc");
    EXPECT_EQ(PlaceholderStringList(PlaceholderValue(&full)), std::vector<std::string>{"abc"});
}

TEST(LauncherChecksum, FillingSlotsKeepsTheChecksumAndOtherBytesChangeIt) {
    const std::vector<uint8_t> original = FakeLauncher();
    const ResourceSizeLookup sizes = SizesOf(original);
    // sizes comes from the unfilled file; filling in place does not move any resource, so the same
    // lookup holds for the filled copy.
    const uint32_t base = ComputeLauncherChecksum(original, sizes);

    std::vector<uint8_t> filled = original;
    Fill(filled, "SERVER_URL", {"http://127.0.0.1:8080/", "http://b/"});
    // Gives every per-copy slot a short value; UPDATE_PATH gets "/v/" instead of "v".
    for (const PlaceholderSlot& slot : kPlaceholderSlots)
        if (slot.perCopy)
            Fill(filled, std::string(slot.type), {slot.type == "UPDATE_PATH" ? "/v/" : "v"});
    EXPECT_NE(filled, original);
    EXPECT_EQ(ComputeLauncherChecksum(filled, sizes), base);

    // Every byte outside the per-copy slots counts: the image, the archive, the padding between
    // slots, the update keys, the assistant, the directory and the trailer.
    plat::ResourceDirectory dir;
    ASSERT_EQ(plat::ParseResourceTable(original, dir), plat::ResourceTableStatus::Ok);
    // Marks the bytes of each per-copy slot resource, so the loop below flips only bytes the
    // checksum must cover.
    std::vector<bool> inSlot(original.size(), false);
    for (const PlaceholderSlot& slot : kPlaceholderSlots) {
        if (!slot.perCopy)
            continue;
        const plat::ResourceEntry* e = dir.Find(std::string(slot.type), slot.id);
        for (size_t i = 0; i < e->size; ++i)
            inSlot[e->offset + i] = true;
    }
    size_t checked = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        if (inSlot[i])
            continue;
        std::vector<uint8_t> changed = original;
        // Flips the lowest bit of one byte; a CRC-32 detects every single-bit change, so any
        // covered byte must move the result.
        changed[i] ^= 0x01;
        ASSERT_NE(ComputeLauncherChecksum(changed, sizes), base) << "byte " << i;
        ++checked;
    }
    // More than the 3000 image bytes must have been checked, so bytes outside the image were
    // covered too.
    EXPECT_GT(checked, 3000u);
}

TEST(LauncherChecksum, StartsFromAllOnesAndLeavesOutRegionsThatTouch) {
    // Without slots: the CRC continued from 0xFFFFFFFF, not the plain CRC.
    const std::vector<uint8_t> plain = Bytes("no markers here");
    EXPECT_EQ(ComputeLauncherChecksum(plain, nullptr),
              Crc32Update(plain.data(), plain.size(), 0xFFFFFFFFu));
    EXPECT_NE(ComputeLauncherChecksum(plain, nullptr), Crc32(plain.data(), plain.size()));

    // Two slots back to back, then a tail: both slots are left out, the tail counts.
    const PlaceholderSlot& a = *FindPlaceholderSlot("LANGUAGE");
    const PlaceholderSlot& b = *FindPlaceholderSlot("PROMOCODE");
    std::vector<uint8_t> data = Bytes("head");
    std::vector<uint8_t> slotA = EmptyPlaceholder(a), slotB = EmptyPlaceholder(b);
    data.insert(data.end(), slotA.begin(), slotA.end());
    data.insert(data.end(), slotB.begin(), slotB.end());
    data.insert(data.end(), {'t', 'a', 'i', 'l'});
    // The lookup ignores the id and reports sizes only for the two slot types, so exactly those
    // two regions are skipped.
    auto sizes = [&](const std::string& type, uint32_t) -> std::optional<uint32_t> {
        if (type == a.type)
            return a.size;
        if (type == b.type)
            return b.size;
        return std::nullopt;
    };
    // The skipped slots are absent from the CRC stream: "head" and then "tail" feed one register
    // that starts from all ones.
    const uint32_t expected = Crc32Update("tail", 4, Crc32Update("head", 4, 0xFFFFFFFFu));
    EXPECT_EQ(ComputeLauncherChecksum(data, sizes), expected);

    // A marker whose resource does not exist is not left out.
    EXPECT_NE(ComputeLauncherChecksum(data, nullptr), expected);
}

// The SHA-256 a signed manifest gives the launcher leaves the per-copy slots out like the checksum,
// but a slot moved elsewhere is another launcher: a server that moves one behind the update keys
// shifts the keys' resource into bytes of its choosing while every covered byte stays in order.
TEST(LauncherDigest, FillingSlotsKeepsItAndMovingOneChangesIt) {
    std::vector<uint8_t> original = FakeLauncher();
    const std::string studioKey = PublicKeyText(UpdatePublicKey{1, 2, 3});
    const std::string attackerKey = PublicKeyText(UpdatePublicKey{9, 9, 9});
    // UPDATE_KEYS is filled before the base digest is taken, because that slot is covered and its
    // contents belong to the fixed part.
    Fill(original, "UPDATE_KEYS", {studioKey});
    const std::string base = Sha256Hex(ComputeLauncherDigest(original, SizesOf(original)));

    std::vector<uint8_t> filled = original;
    for (const PlaceholderSlot& slot : kPlaceholderSlots)
        if (slot.perCopy)
            Fill(filled, std::string(slot.type), {slot.type == "UPDATE_PATH" ? "/v/" : "v"});
    // Filled per-copy slots change no covered byte, so the digest stays equal to the base.
    EXPECT_EQ(Sha256Hex(ComputeLauncherDigest(filled, SizesOf(filled))), base);

    plat::ResourceDirectory dir;
    ASSERT_EQ(plat::ParseResourceTable(original, dir), plat::ResourceTableStatus::Ok);
    const PlaceholderSlot& keysSlot = *FindPlaceholderSlot("UPDATE_KEYS");
    const plat::ResourceEntry& keys = *dir.Find("UPDATE_KEYS", keysSlot.id);
    for (const PlaceholderSlot& slot : kPlaceholderSlots) {
        if (!slot.perCopy)
            continue;
        SCOPED_TRACE(std::string(slot.type));
        const plat::ResourceEntry& moved = *dir.Find(std::string(slot.type), slot.id);
        // Each per-copy slot lies before the keys resource, which the crafted layout below relies
        // on.
        ASSERT_LT(moved.offset, keys.offset);
        // The slot's bytes, holding the attacker's keys resource at their end where it fits.
        std::vector<uint8_t> slotBytes = EmptyPlaceholder(slot);
        // Only a slot whose value area can hold a whole keys resource gets a second keys resource
        // planted at its end.
        if (slot.ValueSize() >= keysSlot.size) {
            std::vector<uint8_t> area;
            std::string why;
            ASSERT_TRUE(EncodePlaceholderValue(keysSlot, {attackerKey}, area, &why)) << why;
            std::vector<uint8_t> planted = EmptyPlaceholder(keysSlot);
            std::copy(area.begin(), area.end(), planted.begin() + keysSlot.ValueOffset());
            std::copy(planted.begin(), planted.end(), slotBytes.end() - keysSlot.size);
        }
        const auto at = [&](uint64_t offset) { return original.begin() + std::ptrdiff_t(offset); };
        std::vector<uint8_t> crafted(original.begin(), at(moved.offset));
        // The slot is cut out and the bytes up to the end of the keys resource shift back by the
        // slot's size. The slot bytes then follow, so covered bytes keep their order and the file
        // keeps its length.
        crafted.insert(crafted.end(), at(moved.offset + moved.size), at(keys.offset + keys.size));
        crafted.insert(crafted.end(), slotBytes.begin(), slotBytes.end());
        crafted.insert(crafted.end(), at(keys.offset + keys.size), original.end());
        ASSERT_EQ(crafted.size(), original.size());

        testenv::TempDir folder;
        testenv::WriteFileBytes(folder / "Launcher", crafted.data(), crafted.size());
        auto exe = plat::ResourceFile::Open(folder / "Launcher");
        ASSERT_TRUE(exe);
        const std::vector<std::string> read =
            PlaceholderStringList(ReadPlaceholder(*exe, "UPDATE_KEYS", keysSlot.id));
        // The directory still gives the old keys offset, which now holds shifted bytes, so the
        // original key is no longer read back.
        ASSERT_NE(read, std::vector<std::string>{studioKey});
        if (slot.ValueSize() >= keysSlot.size) {
            ASSERT_EQ(read, std::vector<std::string>{attackerKey});
        }
        // The digest must differ, so slot positions count as well as the covered bytes.
        EXPECT_NE(Sha256Hex(ComputeLauncherDigest(crafted, SizesOf(crafted))), base);
    }
}

// For these cases a read is tried up to 11 times, with a 250 ms sleep between tries. Ten failures
// still succeed on the eleventh read, and eleven or more report the error of the last try.
TEST(LauncherChecksum, RetriesReadingTenTimesThenReportsTheLastError) {
    struct Case {
        int failures;
        int expectedError;
        int expectedReads;
    };
    const Case cases[] = {{0, 0, 1}, {10, 0, 11}, {11, 13, 11}, {50, 13, 11}};
    for (const Case& c : cases) {
        int reads = 0, sleeps = 0;
        LauncherChecksumOptions options;
        options.read = [&](std::vector<uint8_t>& out) {
            if (++reads <= c.failures)
                return reads == 11 ? 13 : 2;  // 13 is the last error seen
            out = Bytes("data");
            return 0;
        };
        options.sleep = [&](std::chrono::milliseconds ms) {
            EXPECT_EQ(ms.count(), 250);
            ++sleeps;
        };
        // No resource has a size, so nothing is skipped and the checksum is the CRC of "data"
        // continued from all ones.
        options.sizes = [](const std::string&, uint32_t) { return std::nullopt; };
        LauncherChecksumResult result = LauncherChecksum(nullptr, options);
        EXPECT_EQ(reads, c.expectedReads) << c.failures;
        EXPECT_EQ(sleeps, c.expectedReads - 1) << c.failures;
        EXPECT_EQ(result.error, c.failures >= 11 ? 13 : 0) << c.failures;
        if (result.error == 0) {
            EXPECT_EQ(result.checksum, Crc32Update("data", 4, 0xFFFFFFFFu));
        }
    }
}

// The checksum is written in decimal, and 4000000000 shows it is unsigned. A nonzero error is
// written as "error" and its number.
TEST(CrcFile, WritesTheNumberOrTheErrorWithoutLineEnd) {
    testenv::TempDir dir;
    ASSERT_TRUE(WriteCrcFileIn(dir.path(), {4000000000u, 0}));
    EXPECT_EQ(testenv::ReadFileText(dir / "crc.txt"), "4000000000");
    ASSERT_TRUE(WriteCrcFileIn(dir.path(), {0, 2}));
    EXPECT_EQ(testenv::ReadFileText(dir / "crc.txt"), "error 2");
    // A folder that cannot hold the file: nothing written, no failure beyond false.
    EXPECT_FALSE(WriteCrcFileIn(dir / "missing", {1, 0}));
}

TEST(CrcFile, UncreatableCrcFileIsRemoved) {
    testenv::TempDir dir;
    // A "crc.txt" that cannot be opened for writing (here an empty folder) is removed and nothing
    // is written.
    std::filesystem::create_directory(dir / "crc.txt");
    EXPECT_FALSE(WriteCrcFileIn(dir.path(), {1, 0}));
    EXPECT_FALSE(std::filesystem::exists(dir / "crc.txt"));
}

// A symlink named crc.txt is replaced by a regular file, and the file it pointed to keeps its
// contents and its permissions.
TEST(CrcFile, APlantedLinkIsReplacedAndItsTargetKept) {
    testenv::TempDir dir;
    testenv::TempDir elsewhere;
    const std::filesystem::path victim = elsewhere / "victim";
    testenv::WriteFileText(victim, "someone else's");
    const auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    std::filesystem::permissions(victim, mode);
    std::filesystem::create_symlink(victim, dir / "crc.txt");
    ASSERT_TRUE(WriteCrcFileIn(dir.path(), {7, 0}));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "crc.txt"));
    EXPECT_EQ(testenv::ReadFileText(dir / "crc.txt"), "7");
    EXPECT_EQ(testenv::ReadFileText(victim), "someone else's");
    EXPECT_EQ(std::filesystem::status(victim).permissions(), mode);
}

// A leftover named crc.txt, then a pid, a hex part and .tmp, whose pid belongs to an ended
// process, is deleted on the next write. Spawning /bin/true and waiting for it supplies such a
// pid.
TEST(CrcFile, TemporariesOfKilledChecksumRunsAreRemoved) {
    testenv::TempDir dir;
    auto ended = plat::SpawnProcess(std::vector<std::string>{"/bin/true"});
    ASSERT_TRUE(ended && ended->Wait(10000));
    const std::string left = "crc.txt." + std::to_string(ended->Pid()) + ".00112233445566aa.tmp";
    testenv::WriteFileText(dir / left, "12");
    ASSERT_TRUE(WriteCrcFileIn(dir.path(), {7, 0}));
    EXPECT_FALSE(std::filesystem::exists(dir / left));
    EXPECT_EQ(testenv::ReadFileText(dir / "crc.txt"), "7");
}
