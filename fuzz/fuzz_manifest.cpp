// The update manifest as the server answers it: any bytes, archived or plain, must be read or
// refused cleanly, and whatever is read must hold only safe relative paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "launcher/update/manifest_archive.h"
#include "launcher/update/update_manifest.h"

namespace {

void CheckPath(std::string_view path) {
    // Every accepted path is relative and has no ".." component.
    if (path.empty() || path.front() == '\\' || path.find('/') != std::string::npos ||
        path == ".." || path.starts_with("..\\") || path.find("\\..\\") != std::string::npos ||
        (path.size() >= 3 && path.compare(path.size() - 3, 3, "\\..") == 0))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the form and the options, the rest is the answer.
    const uint8_t mode = data[0];
    const std::span<const uint8_t> answer(data + 1, size - 1);
    std::string xml, why;
    if (!ExtractManifestXml(answer, (mode & 1) != 0, xml, why))
        return 0;
    static const std::string kLanguages[] = {"de", "en"};
    ManifestReadOptions options;
    options.language = kLanguages[(mode >> 1) & 1];
    options.fastCheck = (mode & 4) != 0;
    options.platform = (mode & 8) ? PackagePlatform::Bits64 : PackagePlatform::Bits32;
    options.selectedAdditional = {"add.rar"};
    options.log = [](const std::string&) {};
    UpdateManifest manifest;
    if (!ReadUpdateManifest(xml, options, manifest))
        return 0;
    for (const auto& [path, file] : manifest.files) {
        CheckPath(path);
        CheckPath(manifest.PackageFile(file));
    }
    for (const auto& [name, package] : manifest.packages)
        CheckPath(package.file);
    for (const ExternalApplication& application : manifest.externalApplications)
        if (!application.exec.empty())
            CheckPath(application.exec);
    return 0;
}
