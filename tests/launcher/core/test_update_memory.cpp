// The launcher's memory stays bounded whatever the size of a package: installing a package of more
// than 512 MiB, and verifying the installed game afterwards, keep its peak resident memory below a
// fixed ceiling, measured from the process's own peak figure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/tool_run.h"
#include "tests/support/update_cycle_fixture.h"

namespace fs = std::filesystem;

namespace {

// AddressSanitizer's shadow memory and quarantine inflate every figure: such a build still runs
// the install, but its peak says nothing about the launcher.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPeakIsMeaningful = false;
#else
constexpr bool kPeakIsMeaningful = true;
#endif
#else
constexpr bool kPeakIsMeaningful = true;
#endif

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kPeakCeiling = 128 * kMiB;

// The large folder of the game: one entry far above the ceiling, so that holding a whole entry
// shows, and together more than 512 MiB in a single package, so that holding a package shows.
struct LargeFile {
    const char* name;
    uint64_t mib;
};
constexpr LargeFile kLargeFiles[] = {
    {"media/intro.bik", 320},
    {"media/voice/en.bank", 64},
    {"media/voice/de.bank", 64},
    {"media/music.bank", 66},
};

uint64_t LargeBytes() {
    uint64_t total = 0;
    for (const LargeFile& file : kLargeFiles)
        total += file.mib * kMiB;
    return total;
}

// Incompressible bytes made fast (splitmix64), written a piece at a time so that the test never
// holds a whole file either.
bool WriteRandomFile(const fs::path& path, uint64_t size, uint64_t seed) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> piece(kMiB / sizeof(uint64_t));
    uint64_t state = seed;
    for (uint64_t written = 0; out && written < size; written += kMiB) {
        for (uint64_t& word : piece) {
            uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
        out.write(reinterpret_cast<const char*>(piece.data()),
                  std::streamsize(std::min(kMiB, size - written)));
    }
    out.close();
    return bool(out);
}

// The published build with the large folder added. The disk holds the game four times at once:
// source, package, part file and installed copy (plus the temporary of the entry being written).
class UpdateMemory : public testenv::UpdateCycleProcess {
protected:
    void SetUp() override {
        const uint64_t needed = 4 * LargeBytes() + 512 * kMiB;
        const uint64_t available = fs::space(dir_.path()).available;
        if (available < needed)
            GTEST_SKIP() << "needs " << needed / kMiB << " MiB of free disk, has "
                         << available / kMiB << " MiB";
        UpdateCycleProcess::SetUp();
        if (HasFatalFailure())
            return;
        uint64_t seed = 1;
        for (const LargeFile& file : kLargeFiles)
            ASSERT_TRUE(WriteRandomFile(source_ / file.name, file.mib * kMiB, seed++)) << file.name;
        // The largest budget: a package is only closed early once it holds a quarter of it.
        const auto published = testenv::RunBuiltTool(
            "publisher", {"--client-version", "1.0.0", "--package-size", "2047M", source_.string(),
                          (dir_ / "www" / "demoquest").string()});
        ASSERT_EQ(published.exitCode, 0) << published.output;
    }

    // The largest published package: what the run must have handled in one piece.
    uint64_t LargestPackage() const {
        uint64_t largest = 0;
        for (const auto& entry : fs::directory_iterator(dir_ / "www" / "demoquest"))
            if (entry.is_regular_file())
                largest = std::max<uint64_t>(largest, entry.file_size());
        return largest;
    }

    // Prints the figure for the record, and holds it to the ceiling where it means something.
    void ExpectBoundedPeak(const char* pass, const testenv::LauncherRun& run) {
        std::cout << "launcher peak resident memory (" << pass
                  << "): " << run.peakResidentBytes / kMiB << " MiB (" << run.peakResidentBytes
                  << " bytes)" << (kPeakIsMeaningful ? "" : ", not held to the ceiling here")
                  << std::endl;
        RecordProperty(std::string("peak_resident_bytes_") + pass,
                       std::to_string(run.peakResidentBytes));
        EXPECT_GT(run.peakResidentBytes, 0u) << pass << ": no figure";
        if (kPeakIsMeaningful) {
            EXPECT_LT(run.peakResidentBytes, kPeakCeiling) << pass;
        }
    }
};

TEST_F(UpdateMemory, InstallAndVerificationOfAHalfGigabytePackageStayUnder128MiB) {
    ASSERT_GE(LargestPackage(), 512 * kMiB);
    const auto published = testenv::GameFileDigests(source_);
    InstallLauncher({server_->Url("/")});

    const struct Pass {
        const char* name;
        bool downloads;
    } passes[] = {
        {"install", true},
        {"verification", false},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        // The published build has no client, so a headless run that updated everything still
        // ends in a failed start.
        const testenv::LauncherRun run = Run({"--headless"}, 300000);
        EXPECT_EQ(run.exitCode, 1) << run.err << run.log;
        EXPECT_TRUE(testenv::Logged(run, "Save update.xml")) << run.log;
        EXPECT_EQ(run.log.find("filePartReceived: file: ") != std::string::npos, pass.downloads)
            << run.log;
        EXPECT_EQ(testenv::GameFileDigests(game_), published);
        ExpectBoundedPeak(pass.name, run);
    }
}

}  // namespace
