#include "window_system/display.h"

#include <mutex>

namespace plat {

namespace {

thread_local IDisplay* t_display = nullptr;

struct ProcessClass {
    std::mutex mutex;
    std::string name = "Launcher";  // guarded by mutex
};

// Never destroyed: a display of another thread may still read it while the process ends.
ProcessClass& TheProcessClass() {
    static ProcessClass* value = new ProcessClass;
    return *value;
}

}  // namespace

IDisplay* GetThreadDisplay() {
    return t_display;
}

void SetThreadDisplay(IDisplay* display) {
    t_display = display;
}

void SetProcessWindowClass(const std::string& name) {
    if (name.empty())
        return;
    ProcessClass& value = TheProcessClass();
    std::lock_guard<std::mutex> lock(value.mutex);
    value.name = name;
}

std::string ProcessWindowClass() {
    ProcessClass& value = TheProcessClass();
    std::lock_guard<std::mutex> lock(value.mutex);
    return value.name;
}

}  // namespace plat
