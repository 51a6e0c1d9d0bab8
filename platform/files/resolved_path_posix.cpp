#include "platform/files/resolved_path.h"

#include <filesystem>
#include <system_error>

namespace plat {

std::string ResolvedPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error)
        return std::filesystem::path(path).lexically_normal().string();
    return resolved.string();
}

}  // namespace plat
