#include "launcher/core/file_error_text.h"

std::wstring ComposeFileErrorText(const FileErrorStrings& strings, const std::wstring& path,
                                  uint32_t code, const std::wstring& systemText) {
    const size_t slash = path.rfind(L'\\');
    const std::wstring name =
        slash == std::wstring::npos || slash == 0 ? path : path.substr(slash + 1);
    std::wstring cannotCreate = strings.cannotCreate;
    const size_t at = cannotCreate.find(L"%s");
    if (at != std::wstring::npos)
        cannotCreate.replace(at, 2, name);
    std::wstring text = strings.unable + L"\n" + cannotCreate;
    if (code != 0)
        text += L"\n" + strings.codeLabel + L": " + std::to_wstring(code) + L"\n\n" +
                strings.descriptionLabel + L":\n" + systemText;
    return text;
}
