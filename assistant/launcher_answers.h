#pragma once
// The assistant's answers to the launcher: window messages posted to the launcher's main window,
// and only while that window belongs to the process that started the assistant, so an answer
// never reaches a window someone else planted under that number.
#include <cstdint>
#include <functional>
#include <string>

#include "window_system/window.h"

class LauncherAnswers {
public:
    LauncherAnswers(plat::WindowHandle window, int parentPid);

    // True when the message was handed to the launcher's window.
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Receives a line for each answer that was not posted, for the log.
    void SetRefusalLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

private:
    plat::WindowHandle window_;
    int parentPid_;
    std::function<void(const std::string&)> log_;
};
