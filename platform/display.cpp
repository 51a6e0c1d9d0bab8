/*
 * Holds one display pointer per thread, null until that thread sets one.
 */
#include "platform/display.h"

namespace plat {

namespace {

thread_local IDisplay* t_display = nullptr;

}  // namespace

IDisplay* GetThreadDisplay() {
    return t_display;
}

void SetThreadDisplay(IDisplay* display) {
    t_display = display;
}

}  // namespace plat
