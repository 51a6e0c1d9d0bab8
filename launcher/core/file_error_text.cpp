#include "launcher/core/file_error_text.h"

#include "platform/text/text.h"

std::wstring ComposeFileErrorText(const FileErrorStrings& strings, const std::string& path,
                                  uint32_t code, const std::string& description) {
    const size_t slash = path.rfind('\\');
    const std::string name =
        slash == std::string::npos || slash == 0 ? path : path.substr(slash + 1);
    std::wstring cannotCreate = strings.cannotCreate;
    const size_t at = cannotCreate.find(L"%s");
    if (at != std::wstring::npos)
        cannotCreate.replace(at, 2, plat::FromUtf8(name));
    std::wstring text = strings.heading + L"\n" + cannotCreate;
    if (code != 0) {
        text += L"\n" + strings.codeLabel + L": " + std::to_wstring(code) + L"\n";
        text += L"\n" + strings.descriptionLabel + L":\n" + plat::FromUtf8(description);
    }
    return text;
}
