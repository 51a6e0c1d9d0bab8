// "CUD.dat" decoding and parsing, and received CUD documents: any bytes must be taken or refused
// cleanly.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <tinyxml2.h>

#include "launcher/urls/url_selector.h"
#include "platform/text/text.h"

namespace {

// A Face with one login URL, and two Replace rules, one of which has no "to".
const char kPredefined[] =
    "<ClientUpdateData><Face id=\"game\"><LoginURLs><URL>http://p1</URL></LoginURLs></Face>"
    "<ReplaceURLs><Replace from=\"http://old\" to=\"http://new\"/><Replace from=\"http://x\"/>"
    "</ReplaceURLs></ClientUpdateData>";

std::filesystem::path WorkFile() {
    // The name carries a hash of the current directory, computed once per process, so runs in
    // different directories use different files.
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("fuzz_cud_" + std::to_string(std::hash<std::string>{}(std::filesystem::current_path())) +
         ".dat");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path path = WorkFile();
    {
        // The stream closes at the end of this block, before Init reads the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    tinyxml2::XMLDocument predefined;
    predefined.Parse(kPredefined);
    CUrlSelector cud;
    // Only when Init accepts the file are server selection, merging the same bytes as a received
    // document, and XML output exercised.
    if (cud.Init(predefined.RootElement(), {}, plat::FromUtf8(path.string()), false)) {
        cud.SelectServerURL();
        // The copy adds the terminating NUL for c_str; a NUL inside the input cuts the text there.
        std::string text(reinterpret_cast<const char*>(data), size);
        cud.MergeReceivedData(text.c_str());
        std::string xml;
        cud.ToXml(xml);
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return 0;
}
