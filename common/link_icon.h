#pragma once
// The image a link shows. Links name it by absolute path, so it shows without an icon theme
// cache; it lives in the hicolor theme's folders all the same ($XDG_DATA_HOME/icons for the
// user's links, /usr/local/share/icons for everyone's), where icon lookups expect it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The program's own image: the PNG of resource "ICON" 101 in its resource table (a launcher
// carries one). Empty when the program has none, is a link itself or the image is no PNG.
std::vector<uint8_t> ProgramIconImage(const std::filesystem::path& program);

// The running program's own image, as ProgramIconImage gives it for its file (the launcher's icon;
// the assistant carries a copy of it).
std::vector<uint8_t> RunningProgramIconImage();

// The largest side of an image a link shows: the largest size the icon theme has folders for.
inline constexpr uint32_t kMaxLinkIconSide = 1024;

// The width and height a PNG declares; false when the bytes are no PNG of a sensible size (a side
// above kMaxLinkIconSide).
bool PngImageSize(const std::vector<uint8_t>& png, uint32_t& width, uint32_t& height);

// Writes the image as "<dataFolder>/icons/hicolor/<w>x<h>/apps/<name>.png" (folders made, never
// through a link) and returns that path; empty with the reason in *error when it could not.
std::filesystem::path WriteLinkIcon(const std::filesystem::path& dataFolder,
                                    const std::string& name, const std::vector<uint8_t>& png,
                                    std::string* error = nullptr);
