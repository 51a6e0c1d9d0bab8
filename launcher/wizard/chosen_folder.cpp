/*
 * Makes a typed or chosen folder path plain and adds the game's default folder name to a folder
 * picked in the chooser. NormaliseChosenFolder trims blanks, drops one pair of surrounding quotes
 * and collapses repeated '/'. FolderWithDefaultName compares normalised paths and uses
 * LastComponent so the name is not added twice.
 */
#include "launcher/wizard/chosen_folder.h"

namespace {

std::wstring Trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return {};
    const size_t last = text.find_last_not_of(L" \t");
    return text.substr(first, last - first + 1);
}

std::wstring LastComponent(const std::wstring& folder) {
    const size_t slash = folder.find_last_of(L'/');
    return slash == std::wstring::npos ? folder : folder.substr(slash + 1);
}

}  // namespace

std::wstring NormaliseChosenFolder(const std::wstring& folder) {
    std::wstring text = Trimmed(folder);
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"')
        text = Trimmed(text.substr(1, text.size() - 2));
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // Repeated separators collapse as they are copied: ' "/a//b/" ' ends as "/a/b".
        if (c == L'/' && !out.empty() && out.back() == L'/')
            continue;
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == L'/')
        out.pop_back();
    return out;
}

std::wstring FolderWithDefaultName(const std::wstring& selected, const std::wstring& installFolder,
                                   const std::wstring& defaultName) {
    const std::wstring plain = NormaliseChosenFolder(selected);
    // With the name "Game", "/x" gives "/x/Game" and "/x/Game" stays as it is; "/" gives "/Game"
    // without a doubled slash.
    if (plain.empty() || defaultName.empty() || plain == NormaliseChosenFolder(installFolder) ||
        LastComponent(plain) == defaultName)
        return plain;
    return plain == L"/" ? L"/" + defaultName : plain + L"/" + defaultName;
}
