/*
 * Finds the source, build and corpus folders, preferring environment variables over paths fixed at
 * build time, and reads and writes whole files. TempDir gives each user a uniquely named temporary
 * folder, deleted with its contents. WaitUntilNoChildren polls /proc for processes whose parent is
 * this one.
 */
#include "tests/support/test_env.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/process/process.h"

namespace testenv {

namespace fs = std::filesystem;

fs::path SourceDir() {
    const char* env = std::getenv("LAUNCHER_SOURCE_DIR");
    // An empty variable counts as unset and falls back to the built-in path.
    return env && *env ? fs::path(env) : fs::path(LAUNCHER_SOURCE_DIR);
}

fs::path BinaryDir() {
    const char* env = std::getenv("LAUNCHER_BINARY_DIR");
    return env && *env ? fs::path(env) : fs::path(LAUNCHER_BINARY_DIR);
}

fs::path CorpusDir() {
    const char* env = std::getenv("LAUNCHER_CORPUS_DIR");
    if (env && *env)
        return env;
    // The fallback is the shared/corpus folder beside the source folder, with the '..' folded:
    // /src/launcher gives /src/shared/corpus.
    return (SourceDir() / ".." / "shared" / "corpus").lexically_normal();
}

fs::path BuiltProgram(const std::string& name) {
    // The build root is tried before its tools folder. When neither holds the program, the root
    // path is returned anyway.
    for (const fs::path& candidate : {BinaryDir() / name, BinaryDir() / "tools" / name}) {
        if (fs::exists(candidate))
            return candidate;
    }
    return BinaryDir() / name;
}

std::vector<unsigned char> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const fs::path& path, const void* data, size_t size) {
    // Missing parent folders are created and an existing file is truncated. A failed open or write
    // throws.
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void WriteFileText(const fs::path& path, const std::string& text) {
    WriteFileBytes(path, text.data(), text.size());
}

std::string ReadFileText(const fs::path& path) {
    auto bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    // The name joins a random_device value with a process-wide counter. create_directory fails on
    // an existing path, so up to 100 names are tried before giving up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("launcher-test-" + std::to_string(rd()) +
                                                          "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

namespace {

int Children() {
    const std::string own = std::to_string(plat::OwnProcessId());
    int children = 0;
    std::error_code ec;
    // Entries without a readable stat are skipped. A child that has exited but has not been reaped
    // still has a stat line and counts.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!stat || !std::getline(stat, line))
            continue;
        // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state, parent;
        // The field after the state is the parent pid, compared as text with this process's pid.
        rest >> state >> parent;
        if (parent == own)
            ++children;
    }
    return children;
}

}  // namespace

bool WaitUntilNoChildren(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 20 ms and checks the deadline only after a count, so a zero timeout still
    // returns true when there are no children.
    while (Children() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace testenv
