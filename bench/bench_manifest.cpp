// Reading generated update manifests of 20,000 and 100,000 files, and resolving every file of one
// against an install folder on disk. Files per second staying level across the sizes shows that
// both grow linearly.
#include <benchmark/benchmark.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/update/install_path_resolver.h"
#include "launcher/update/update_manifest.h"
#include "tests/launcher/update/generated_manifest.h"

namespace fs = std::filesystem;

namespace {

void BM_ReadManifest(benchmark::State& state) {
    const size_t files = size_t(state.range(0));
    const std::string xml = manifesttest::GenerateManifest(files);
    ManifestReadOptions options;
    options.platform = PackagePlatform::Bits64;
    for (auto _ : state) {
        UpdateManifest manifest;
        if (!ReadUpdateManifest(xml, options, manifest) || manifest.files.size() != files)
            state.SkipWithError("the manifest was not read");
        benchmark::DoNotOptimize(manifest);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_ReadManifest)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// An install folder holding the generated files with their folder names in upper case.
fs::path MakeInstallFolder(size_t files) {
    const fs::path root = fs::temp_directory_path() / ("bench_manifest_" + std::to_string(files));
    fs::remove_all(root);
    for (size_t file = 0; file < files; ++file) {
        std::string relative = manifesttest::GeneratedPath(file);
        for (char& c : relative)
            c = c == '\\' ? '/' : char(std::toupper(static_cast<unsigned char>(c)));
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path).put('x');
    }
    return root;
}

void BM_ResolveInstallPaths(benchmark::State& state) {
    const size_t files = size_t(state.range(0));
    const fs::path root = MakeInstallFolder(files);
    for (auto _ : state) {
        CInstallPathResolver resolver(root.string());
        for (size_t file = 0; file < files; ++file) {
            if (resolver.Resolve(manifesttest::GeneratedPath(file)).state != ResolvedState::File)
                state.SkipWithError("a file was not found");
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files));
    fs::remove_all(root);
}
BENCHMARK(BM_ResolveInstallPaths)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
