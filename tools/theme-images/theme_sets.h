#pragma once
// The pictures of each default theme, drawn into a theme's images folder.
#include <filesystem>

namespace themeart {

void DrawPlumo(const std::filesystem::path& images);
void DrawSola(const std::filesystem::path& images);

}  // namespace themeart
