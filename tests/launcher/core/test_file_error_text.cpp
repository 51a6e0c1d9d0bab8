// The text of the box that reports a file the unpacker could not create or write.
#include <gtest/gtest.h>

#include <string>

#include "launcher/core/file_error_text.h"

namespace {

TEST(FileErrorText, NamesTheFileAndExplainsTheCode) {
    const FileErrorStrings strings{L"Unable to unpack updates", L"Cannot create file: %s",
                                   L"System error code", L"System error description"};
    const struct {
        const char* what;
        std::string path;
        uint32_t code;
        std::string description;
        std::wstring text;
    } cases[] = {
        {"windows path", "C:\\x\\data\\a.pak", 5, "Access is denied.",
         L"Unable to unpack updates\nCannot create file: a.pak\nSystem error code: 5\n"
         L"\nSystem error description:\nAccess is denied."},
        {"unpacker text", "unpacker: file can't be write : data\\big.pak", 28,
         "No space left on device",
         L"Unable to unpack updates\nCannot create file: big.pak\nSystem error code: 28\n"
         L"\nSystem error description:\nNo space left on device"},
        {"no backslash, no code", "plain.bin", 0, "ignored",
         L"Unable to unpack updates\nCannot create file: plain.bin"},
        {"only a leading backslash", "\\lead.bin", 0, "",
         L"Unable to unpack updates\nCannot create file: \\lead.bin"},
        {"name in UTF-8", "data\\\xC3\xA9t\xC3\xA9.pak", 0, "",
         L"Unable to unpack updates\nCannot create file: \u00E9t\u00E9.pak"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComposeFileErrorText(strings, c.path, c.code, c.description), c.text) << c.what;
}

}  // namespace
