#pragma once
// The text of the box that reports a file the unpacker could not create or write.
#include <cstdint>
#include <string>

struct FileErrorStrings {
    std::wstring unable;            // "Unable to unpack updates"
    std::wstring cannotCreate;      // "Cannot create file: %s"
    std::wstring codeLabel;         // "System error code"
    std::wstring descriptionLabel;  // "System error description"
};

// "<unable>\n<cannotCreate with the name>", then, for a code other than 0,
// "\n<codeLabel>: <code>\n" and "\n<descriptionLabel>:\n<systemText>". The name is what follows
// the last backslash of `path`, or all of `path` when it has none or only a leading one.
std::wstring ComposeFileErrorText(const FileErrorStrings& strings, const std::wstring& path,
                                  uint32_t code, const std::wstring& systemText);
