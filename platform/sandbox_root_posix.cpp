/*
 * Returns the folder named by LAUNCHER_SANDBOX_ROOT; unset or relative values give an empty path.
 */
#include <cstdlib>

#include "platform/sandbox_root.h"

namespace plat {

std::filesystem::path SandboxRoot() {
    const char* value = std::getenv("LAUNCHER_SANDBOX_ROOT");
    if (!value || value[0] != '/') return {};
    return std::filesystem::path(value);
}

}  // namespace plat
