#pragma once
// Length limits of the tray's texts, applied to wide text before it goes on the bus as UTF-8.
#include <cstddef>
#include <string>

namespace plat::desktop {

// The first maxCodePoints characters of text; a UTF-16 surrogate pair counts as one and is kept
// or dropped whole.
std::wstring CutToCodePoints(const std::wstring& text, size_t maxCodePoints);

// CutToCodePoints, then UTF-8.
std::string CutToUtf8(const std::wstring& text, size_t maxCodePoints);

}  // namespace plat::desktop
