#include "launcher/install/library_packages.h"

#include <string_view>

namespace {

struct LibraryPackage {
    std::string_view soname;
    std::string_view package;
};

// Each name checked against the Debian 12 package lists.
constexpr LibraryPackage kLibraryPackages[] = {
    {"libGL.so.1", "libgl1"},
    {"libGLX.so.0", "libglx0"},
    {"libOpenGL.so.0", "libopengl0"},
    {"libEGL.so.1", "libegl1"},
    {"libGLESv2.so.2", "libgles2"},
    {"libvulkan.so.1", "libvulkan1"},
    {"libgbm.so.1", "libgbm1"},
    {"libdrm.so.2", "libdrm2"},
    {"libSDL2-2.0.so.0", "libsdl2-2.0-0"},
    {"libSDL2_mixer-2.0.so.0", "libsdl2-mixer-2.0-0"},
    {"libSDL2_image-2.0.so.0", "libsdl2-image-2.0-0"},
    {"libSDL2_ttf-2.0.so.0", "libsdl2-ttf-2.0-0"},
    {"libopenal.so.1", "libopenal1"},
    {"libasound.so.2", "libasound2"},
    {"libpulse.so.0", "libpulse0"},
    {"libX11.so.6", "libx11-6"},
    {"libXext.so.6", "libxext6"},
    {"libXrandr.so.2", "libxrandr2"},
    {"libXi.so.6", "libxi6"},
    {"libXcursor.so.1", "libxcursor1"},
    {"libXinerama.so.1", "libxinerama1"},
    {"libXxf86vm.so.1", "libxxf86vm1"},
    {"libXfixes.so.3", "libxfixes3"},
    {"libXrender.so.1", "libxrender1"},
    {"libXss.so.1", "libxss1"},
    {"libxcb.so.1", "libxcb1"},
    {"libfreetype.so.6", "libfreetype6"},
    {"libfontconfig.so.1", "libfontconfig1"},
    {"libz.so.1", "zlib1g"},
    {"libpng16.so.16", "libpng16-16"},
    {"libstdc++.so.6", "libstdc++6"},
    {"libgcc_s.so.1", "libgcc-s1"},
    {"libcurl.so.4", "libcurl4"},
    {"libcurl-gnutls.so.4", "libcurl3-gnutls"},
    {"libssl.so.3", "libssl3"},
    {"libcrypto.so.3", "libssl3"},
    {"libnss3.so", "libnss3"},
    {"libudev.so.1", "libudev1"},
    {"libdbus-1.so.3", "libdbus-1-3"},
    {"libgtk-3.so.0", "libgtk-3-0"},
    {"libglib-2.0.so.0", "libglib2.0-0"},
    {"libgobject-2.0.so.0", "libglib2.0-0"},
    {"libgio-2.0.so.0", "libglib2.0-0"},
};

}  // namespace

std::optional<std::string> DebianPackageForLibrary(const std::string& soname, bool is64Bit,
                                                   bool x86) {
    for (const LibraryPackage& entry : kLibraryPackages) {
        if (entry.soname != soname)
            continue;
        std::string package(entry.package);
        // A 32-bit game on a 64-bit system needs the library of the other architecture.
        if (!is64Bit && x86)
            package += ":i386";
        return package;
    }
    return std::nullopt;
}
