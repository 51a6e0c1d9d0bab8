#pragma once
// A test on a private X server, skipped where Xvfb or xdotool is not installed.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/xvfb_server.h"

namespace testenv {

class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ProgramOnPath("Xvfb") || !ProgramOnPath("xdotool"))
            GTEST_SKIP() << "needs Xvfb and xdotool (scripts/setup.sh installs them)";
        server_ = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server_->Running()) << server_->Error();
    }
    std::unique_ptr<XvfbServer> server_;
};

}  // namespace testenv
