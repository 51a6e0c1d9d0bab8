#pragma once
// A large generated update manifest, shared by the reader's tests and its benchmark: fileCount
// files in packages of 500, with values derived from the file's number.
#include <cstdint>
#include <string>

namespace manifesttest {

inline uint32_t GeneratedCrc(size_t file) {
    return uint32_t(file * 2654435761u);
}
inline uint64_t GeneratedSize(size_t file) {
    return uint64_t(file) * 4099 + 5000000000ull;
}
inline std::string GeneratedPath(size_t file) {
    return "data\\f" + std::to_string(file / 500) + "\\file" + std::to_string(file) + ".bin";
}

inline std::string GenerateManifest(size_t fileCount) {
    std::string xml = "<update modification=\"m1\" clientVersion=\"1.2.3\">\n";
    xml.reserve(fileCount * 80);
    for (size_t file = 0; file < fileCount; ++file) {
        if (file % 500 == 0) {
            if (file > 0)
                xml += "</PACK>\n";
            xml += "<PACK type=\"full\" file=\"pack" + std::to_string(file / 500) +
                   ".rar\" crc=\"1\" size=\"2\">\n";
        }
        // Upper case on purpose: the reader stores paths lower-cased.
        std::string path = GeneratedPath(file);
        path[0] = 'D';
        xml += " <FILE file=\"" + path + "\" crc=\"" + std::to_string(GeneratedCrc(file)) +
               "\" size=\"" + std::to_string(GeneratedSize(file)) + "\"/>\n";
    }
    if (fileCount > 0)
        xml += "</PACK>\n";
    return xml + "</update>\n";
}

}  // namespace manifesttest
