// A published build served by the test server, and a portable installation of the launcher that
// updates itself from it: the fixture of whole launcher runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/test_server.h"

namespace testenv {

// The files below a folder (relative path -> content), without the launcher's own files.
std::map<std::string, std::string> GameFiles(const std::filesystem::path& folder);

// Size and CRC-32 of a file, read in pieces: compares files too large to hold in memory.
struct FileDigest {
    uint64_t size = 0;
    uint32_t crc = 0;
    bool operator==(const FileDigest&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const FileDigest& digest) {
    return out << digest.size << " bytes, CRC " << std::hex << digest.crc << std::dec;
}
// The same files as GameFiles, each by its digest.
std::map<std::string, FileDigest> GameFileDigests(const std::filesystem::path& folder);

struct LauncherRun {
    int exitCode = -1;
    std::string log;
    std::string out;
    std::string err;
    // The launcher's own peak resident memory (0 when it did not end).
    uint64_t peakResidentBytes = 0;
};

// True when the run's log holds `line` as a whole line.
bool Logged(const LauncherRun& run, const std::string& line);

class UpdateCycleProcess : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The sample client as the game's client (launch/Process of the embedded configuration).
    void AddSampleClient();
    // Publishes the source folder as the build of `version` into the served folder; `more` are
    // further publisher options.
    void Publish(const std::string& version, const std::vector<std::string>& more = {});
    // Publishes the source folder as `version` with the ACTIONS fragment `actions` (publisher
    // --actions) into a folder of its own, serves it instead of the fixture's build and installs
    // the launcher filled with that server; `more` are further publisher options.
    void ServeWithActions(const std::string& version, const std::string& actions,
                          const std::vector<std::string>& more = {});
    // The launcher with the server URLs filled in, as a distributor ships it.
    void InstallLauncher(const std::vector<std::string>& serverUrls);
    // Runs the installed launcher in the game folder (killed after waitMs) and collects its
    // output and log.
    LauncherRun Run(const std::vector<std::string>& args = {}, int waitMs = 60000);
    // The launcher logs in the game folder: removed before a run, read after it (for runs that
    // another program starts).
    void RemoveLogs();
    std::string ReadLogs();
    // Starts the installed launcher like Run and returns at once (for a test that stops it);
    // Collect then gathers the output and log of the ended run.
    std::optional<plat::ProcessHandle> Start(const std::vector<std::string>& args = {});
    LauncherRun Collect(const plat::ProcessHandle& process);

    TempDir dir_;
    // Windowed runs unless a case says otherwise: their exit code is 0 whatever happened.
    ScopedEnvironment display_{"DISPLAY", kTestDisplay};
    std::filesystem::path sandbox_;
    std::filesystem::path source_;
    std::filesystem::path game_;
    std::unique_ptr<TestServer> server_;
};

}  // namespace testenv
