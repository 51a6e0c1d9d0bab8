#pragma once
// Keeps every system location of a test program (runtime folder, registry, special folders) below
// a temporary folder for the whole run, for programs whose objects create windows or named
// objects as a side effect. Register once per program:
//   static auto* const sandbox = ::testing::AddGlobalTestEnvironment(new
//   testenv::SandboxEnvironment);
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/test_env.h"

namespace testenv {

class SandboxEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<TempDir> root_;
};

}  // namespace testenv
