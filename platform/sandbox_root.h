#pragma once
// One folder that stands in for every system location (registry roots, runtime folders, special
// folders) when the environment names it in LAUNCHER_SANDBOX_ROOT. Tests that start real launcher
// processes use it so that no run touches the machine's own locations.
#include <filesystem>

namespace plat {

// The absolute folder named by LAUNCHER_SANDBOX_ROOT, or an empty path.
std::filesystem::path SandboxRoot();

}  // namespace plat
