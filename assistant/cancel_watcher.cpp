#include "assistant/cancel_watcher.h"

#include <vector>

#include "common/assistant_codes.h"

namespace {
// Short reads so that the end of the run never waits long for the watcher.
constexpr uint32_t kPollMs = 100;
}  // namespace

CancelWatcher::CancelWatcher(plat::MessagePipe& pipe, std::atomic<bool>& cancel)
    : pipe_(pipe), cancel_(cancel), thread_([this] { Watch(); }) {}

CancelWatcher::~CancelWatcher() {
    stop_ = true;
    thread_.join();
}

void CancelWatcher::Watch() {
    std::vector<uint8_t> frame;
    while (!stop_ && !cancel_) {
        const plat::PipeStatus status = pipe_.Read(frame, 4, kPollMs);
        if (status == plat::PipeStatus::Closed || status == plat::PipeStatus::Failed)
            return;
        if (status == plat::PipeStatus::Ok && frame.size() == 4 && frame[0] == kCommandCancel &&
            frame[1] == 0 && frame[2] == 0 && frame[3] == 0)
            cancel_ = true;
    }
}
