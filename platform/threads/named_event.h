#pragma once
// A named manual-reset event shared between processes of the same user: one process creates it,
// another opens it by name and sets it (a client telling its launcher that it is up). It exists
// while any process holds a handle on it; the state lives in a file of the runtime folder (of the
// machine-wide folder for "Global\\" names) that only its owner may open.
#include <cstdint>
#include <optional>
#include <string>

namespace plat {

class NamedEvent {
public:
    NamedEvent() = default;
    ~NamedEvent();
    NamedEvent(NamedEvent&& other) noexcept;
    NamedEvent& operator=(NamedEvent&& other) noexcept;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Creates the event with the given state, or opens the existing one and keeps its state, as
    // the system does; *alreadyExisted tells which. Empty when the name's file cannot be used: a
    // link, something that is not a plain file, or a file of another user stands at its place.
    static std::optional<NamedEvent> Create(const std::wstring& name, bool initiallySet = false,
                                            bool* alreadyExisted = nullptr);
    // Opens the event only while some process holds it.
    static std::optional<NamedEvent> Open(const std::wstring& name);

    bool IsValid() const { return fd_ >= 0; }
    bool Set();
    bool Reset();
    // Current state without waiting.
    bool IsSet() const;
    // True when the event is (or becomes) set within timeoutMs; never waits without a limit.
    bool Wait(uint32_t timeoutMs) const;
    void Close();

private:
    // Opens (creating when asked) the event's file and joins its holders; without `create`, only
    // an event that some process holds is opened.
    static std::optional<NamedEvent> Attach(const std::wstring& name, bool create, bool* existed);

    int fd_ = -1;
};

}  // namespace plat
