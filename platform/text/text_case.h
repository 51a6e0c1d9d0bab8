#pragma once
// Letter case of whole texts beyond ASCII (labels in any language), independent of the process's
// locale settings.
#include <string>

namespace plat {

std::wstring ToUpperText(std::wstring text);
std::wstring ToLowerText(std::wstring text);

}  // namespace plat
