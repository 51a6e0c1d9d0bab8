#pragma once
// The text of the box that reports a file the unpacker could not create or write.
#include <cstdint>
#include <string>

struct FileErrorStrings {
    std::wstring heading;           // "Unable to unpack updates"
    std::wstring cannotCreate;      // "Cannot create file: %s"
    std::wstring codeLabel;         // "System error code"
    std::wstring descriptionLabel;  // "System error description"
};

// The file is named by the text after the last backslash of `path` (the whole path when it has
// none, or only a leading one). A code that is not 0 adds its line and the system's description.
std::wstring ComposeFileErrorText(const FileErrorStrings& strings, const std::string& path,
                                  uint32_t code, const std::string& description);
