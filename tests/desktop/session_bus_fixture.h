#pragma once
// A private session bus for one test: a dbus-daemon of its own on a socket in a fresh temporary
// folder, with DBUS_SESSION_BUS_ADDRESS pointing at it until Stop puts the old value back.
#include <sys/types.h>
#include <optional>
#include <string>

namespace trayhost {

class PrivateSessionBus {
public:
    ~PrivateSessionBus() { Stop(); }
    bool Start(std::string* why);
    void Stop();
    const std::string& address() const { return address_; }
    const std::string& folder() const { return folder_; }

private:
    pid_t daemon_ = -1;
    std::string folder_;
    std::string address_;
    std::optional<std::string> savedAddress_;
    bool started_ = false;
};

}  // namespace trayhost
