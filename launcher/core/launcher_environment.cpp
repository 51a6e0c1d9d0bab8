/*
 * Builds the environment from the platform's own executable path and start name.
 */
#include "launcher/core/launcher_environment.h"

#include "platform/process/process.h"

LauncherEnvironment LauncherEnvironment::ForThisProcess() {
    return LauncherEnvironment{plat::OwnExecutablePath(), plat::OwnStartName()};
}
