// The text that reports a file the unpacker could not create or write.
#include <gtest/gtest.h>

#include <string>

#include "launcher/core/file_error_text.h"

namespace {

TEST(FileErrorText, NamesTheFileAndTheSystemError) {
    // The strings are heading, file format with %s, code label and description label, joined by
    // newlines as the expected texts show.
    const FileErrorStrings strings{L"Unable", L"Cannot create file: %s", L"Code", L"Description"};
    const struct {
        const char* name;
        std::wstring path;
        uint32_t code;
        std::wstring text;
    } cases[] = {
        {"name after the last backslash", L"can't be create : data\\levels\\one.map", 40,
         L"Unable\nCannot create file: one.map\nCode: 40\n\nDescription:\nloop"},
        {"no backslash keeps the whole text", L"can't be write : readme.txt", 28,
         L"Unable\nCannot create file: can't be write : readme.txt\nCode: "
         L"28\n\nDescription:\nloop"},
        {"a leading backslash only", L"\\top.pak", 5,
         L"Unable\nCannot create file: \\top.pak\nCode: 5\n\nDescription:\nloop"},
        {"no code, no system text", L"a\\b", 0, L"Unable\nCannot create file: b"},
    };
    // A name after the last backslash replaces %s; without one, or with only a leading one, the
    // whole text does. Code 0 drops the code and description lines entirely.
    for (const auto& c : cases)
        EXPECT_EQ(ComposeFileErrorText(strings, c.path, c.code, L"loop"), c.text) << c.name;
}

}  // namespace
