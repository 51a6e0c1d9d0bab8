/*
 * Registers one SandboxEnvironment per program through a function-local static. It sets
 * LAUNCHER_SANDBOX_ROOT to a fresh temporary folder between SetUp and TearDown.
 */
#include "tests/support/sandbox_environment.h"

#include <cstdlib>

namespace testenv {

::testing::Environment* SandboxEnvironment::Register() {
    // gtest owns the environment once added; every later call returns the same pointer.
    static ::testing::Environment* const environment =
        ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);
    return environment;
}

void SandboxEnvironment::SetUp() {
    root_ = std::make_unique<TempDir>();
    ::setenv("LAUNCHER_SANDBOX_ROOT", root_->path().c_str(), 1);
}

void SandboxEnvironment::TearDown() {
    ::unsetenv("LAUNCHER_SANDBOX_ROOT");
    root_.reset();
}

}  // namespace testenv
