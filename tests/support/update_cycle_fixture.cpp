/*
 * Builds the scene for whole launcher runs: SetUp sandboxes the runtime folders, writes a small
 * game into source, publishes it as 1.0.0 into www and serves that with a TestServer. Tests then
 * install the launcher into the game folder, run it with its output sent to files, and gather exit
 * code, peak memory, output and the .log files. GameFiles and GameFileDigests compare game folders
 * while skipping the launcher's own files. TearDown stops the server first and then undoes the
 * environment changes.
 */
#include "tests/support/update_cycle_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <zlib.h>

#include "platform/ipc/runtime_folder.h"
#include "platform/process/process.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace testenv {

namespace {

// Calls `visit` with the relative name and path of each regular file below `folder`, without the
// launcher's own files.
template <typename Visit>
void ForEachGameFile(const fs::path& folder, Visit visit) {
    // Matched against the path relative to the folder, so only top-level entries are skipped; a
    // same-named file in a subfolder counts as a game file. A .log file is skipped at any depth.
    static const char* const kOwn[] = {"Launcher.exe",  "guest.dat",   "CUD.dat",
                                       "update.xml",    "stdout.txt",  "stderr.txt",
                                       "launcher.lock", "changes.dat", "verified.dat"};
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        const bool own = std::any_of(std::begin(kOwn), std::end(kOwn),
                                     [&](const char* o) { return name == o; }) ||
                         entry.path().extension() == ".log";
        // Folders and other non-regular entries are walked into but never visited.
        if (!own && entry.is_regular_file())
            visit(name, entry.path());
    }
}

// Reads 1 MiB pieces; the last short piece still counts through gcount. A file that cannot be
// opened gives size 0 and CRC 0.
FileDigest DigestOf(const fs::path& path) {
    FileDigest digest;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> piece(1 << 20);
    while (in) {
        in.read(piece.data(), std::streamsize(piece.size()));
        const auto got = size_t(in.gcount());
        digest.crc =
            uint32_t(crc32(digest.crc, reinterpret_cast<const Bytef*>(piece.data()), uInt(got)));
        digest.size += got;
    }
    return digest;
}

}  // namespace

std::map<std::string, std::string> GameFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    ForEachGameFile(folder, [&](const std::string& name, const fs::path& path) {
        files[name] = ReadFileText(path);
    });
    return files;
}

std::map<std::string, FileDigest> GameFileDigests(const fs::path& folder) {
    std::map<std::string, FileDigest> files;
    ForEachGameFile(folder, [&](const std::string& name, const fs::path& path) {
        files[name] = DigestOf(path);
    });
    return files;
}

void UpdateCycleProcess::SetUp() {
    sandbox_ = dir_ / "sandbox";
    fs::create_directories(sandbox_ / "global");
    // 01777 makes the folder writable by every user, with the sticky bit set.
    fs::permissions(sandbox_ / "global", fs::perms(01777));
    setenv("LAUNCHER_SANDBOX_ROOT", sandbox_.c_str(), 1);
    plat::SetSystemRuntimeFolder(sandbox_ / "global");
    source_ = dir_ / "source";
    game_ = dir_ / "game";
    fs::create_directories(source_ / "data" / "levels");
    fs::create_directories(game_);
    WriteFileText(source_ / "readme.txt", "Demo Quest\n");
    WriteFileText(source_ / "data" / "levels" / "one.map", std::string(5000, 'm'));
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7919) % 251);
    WriteFileText(source_ / "data" / "big.pak", big);
    // A failed ASSERT inside Publish only leaves Publish, so SetUp checks for it before starting a
    // server on an unpublished folder.
    Publish("1.0.0");
    if (HasFatalFailure())
        return;
    server_ = std::make_unique<TestServer>(dir_ / "www");
    ASSERT_TRUE(server_->Started());
    // The game folder starts with an empty guest.dat.
    WriteFileText(game_ / "guest.dat", "");
}

void UpdateCycleProcess::TearDown() {
    // Reset first, so the server child is killed before the sandbox settings are undone.
    server_.reset();
    plat::SetSystemRuntimeFolder({});
    unsetenv("LAUNCHER_SANDBOX_ROOT");
}

void UpdateCycleProcess::AddSampleClient() {
    const fs::path client = source_ / "demo_client";
    // Without overwrite_existing, copy_file throws when demo_client already exists, so this can
    // run only once per source folder.
    fs::copy_file(BuiltProgram("sample-client"), client);
    fs::permissions(client, fs::perms(0755));
}

void UpdateCycleProcess::Publish(const std::string& version, const std::vector<std::string>& more) {
    std::vector<std::string> args = {"--client-version", version};
    args.insert(args.end(), more.begin(), more.end());
    // Options come first; the source folder and the served target follow as the last two
    // arguments.
    args.push_back(source_.string());
    args.push_back((dir_ / "www" / "demoquest").string());
    const auto published = RunBuiltTool("publisher", args);
    ASSERT_EQ(published.exitCode, 0) << published.output;
}

void UpdateCycleProcess::ServeWithActions(const std::string& version, const std::string& actions,
                                          const std::vector<std::string>& more) {
    const fs::path fragment = dir_ / "actions.xml";
    WriteFileText(fragment, actions);
    // A folder of its own keeps the fixture's www build as it was. Replacing server_ destroys the
    // previous server, which kills its child.
    const fs::path www = dir_ / "www-actions";
    std::vector<std::string> args = {"--client-version", version, "--actions", fragment.string()};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(source_.string());
    args.push_back((www / "demoquest").string());
    const auto published = RunBuiltTool("publisher", args);
    ASSERT_EQ(published.exitCode, 0) << published.output;
    server_ = std::make_unique<TestServer>(www);
    ASSERT_TRUE(server_->Started());
    InstallLauncher({server_->Url("/")});
}

void UpdateCycleProcess::InstallLauncher(const std::vector<std::string>& serverUrls) {
    const fs::path exe = game_ / "Launcher.exe";
    // Overwriting lets a test install again with other URLs; the URLs follow SERVER_URL as the
    // fill values.
    fs::copy_file(BuiltProgram("Launcher"), exe, fs::copy_options::overwrite_existing);
    std::vector<std::string> args{"fill", exe.string(), "SERVER_URL"};
    args.insert(args.end(), serverUrls.begin(), serverUrls.end());
    const auto filled = RunBuiltTool("resource-tool", args);
    ASSERT_EQ(filled.exitCode, 0) << filled.output;
}

void UpdateCycleProcess::RemoveLogs() {
    for (const auto& entry : fs::directory_iterator(game_))
        if (entry.path().extension() == ".log")
            fs::remove(entry.path());
}

std::string UpdateCycleProcess::ReadLogs() {
    std::string logs;
    for (const auto& entry : fs::directory_iterator(game_))
        if (entry.path().extension() == ".log")
            logs += ReadFileText(entry.path());
    return logs;
}

std::optional<plat::ProcessHandle> UpdateCycleProcess::Start(const std::vector<std::string>& args) {
    // Earlier logs are removed so that ReadLogs after this run sees only this run's.
    RemoveLogs();
    // A child's peak starts from this process's peak, which a test program that ran large tests
    // before keeps high: brought down to what this process holds now, the launcher's peak is its
    // own whenever it is above that.
    std::ofstream("/proc/self/clear_refs") << "5";
    const fs::path out = dir_ / "stdout.txt";
    const fs::path err = dir_ / "stderr.txt";
    // $0 is the launcher path and "$@" its arguments; exec makes the shell become the launcher
    // with both redirections in place, so the returned handle is the launcher itself.
    std::vector<std::string> argv{
        "/bin/sh", "-c", "exec \"$0\" \"$@\" >\"" + out.string() + "\" 2>\"" + err.string() + "\"",
        (game_ / "Launcher.exe").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return plat::SpawnProcess(argv, game_);
}

LauncherRun UpdateCycleProcess::Collect(const plat::ProcessHandle& process) {
    LauncherRun result;
    // An exit code that is not available becomes -1, and peak memory that is not available becomes
    // 0.
    result.exitCode = process.ExitCode().value_or(-1);
    result.peakResidentBytes = process.PeakResidentBytes().value_or(0);
    result.out = ReadFileText(dir_ / "stdout.txt");
    result.err = ReadFileText(dir_ / "stderr.txt");
    result.log = ReadLogs();
    return result;
}

LauncherRun UpdateCycleProcess::Run(const std::vector<std::string>& args, int waitMs) {
    auto process = Start(args);
    // On a failed start or a timeout the child is killed and a default LauncherRun (exit code -1)
    // comes back.
    if (!process || !process->Wait(waitMs)) {
        ADD_FAILURE() << "launcher did not run or did not end";
        if (process)
            process->Kill();
        return {};
    }
    return Collect(*process);
}

bool Logged(const LauncherRun& run, const std::string& line) {
    // A match needs "\r\n" on both sides, so text that is only part of a line does not count.
    return run.log.find("\r\n" + line + "\r\n") != std::string::npos;
}

}  // namespace testenv
