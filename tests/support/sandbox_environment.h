#pragma once
// Keeps every system location of a test program (runtime folder, registry, special folders) below
// a temporary folder for the whole run, for programs whose objects create windows or named
// objects as a side effect. A test file that needs it asks for it at namespace scope:
//   [[maybe_unused]] auto* const sandbox = testenv::SandboxEnvironment::Register();
// The files of one folder share a program, so the first request registers it and the rest reuse
// it.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/test_env.h"

namespace testenv {

class SandboxEnvironment : public ::testing::Environment {
public:
    static ::testing::Environment* Register();

    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<TempDir> root_;
};

}  // namespace testenv
