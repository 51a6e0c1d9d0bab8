// Draws the pictures of a default theme into <out>/images: page backgrounds, button, check box,
// combo box and scroll bar textures (frames on a transparent background, cut apart by the skin
// at load), the language icons, progress and busy bars and the small sprites. The letters of the
// language icons need DejaVu Sans Bold (fonts-dejavu-core).
// Usage: theme-images OUT_FOLDER [THEME]   (THEME: plumo, the default, or sola)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tools/theme-images/theme_sets.h"

namespace {

constexpr struct {
    const char* name;
    void (*draw)(const std::filesystem::path&);
} kThemes[] = {{"plumo", themeart::DrawPlumo}, {"sola", themeart::DrawSola}};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: theme-images OUT_FOLDER [plumo|sola]\n");
        return 2;
    }
    const char* theme = argc == 3 ? argv[2] : "plumo";
    for (const auto& entry : kThemes) {
        if (std::strcmp(entry.name, theme) != 0)
            continue;
        try {
            const std::filesystem::path folder = std::filesystem::path(argv[1]) / "images";
            std::filesystem::create_directories(folder);
            entry.draw(folder);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "theme-images: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "theme-images: no theme named %s (plumo, sola)\n", theme);
    return 2;
}
