/*
 * Drains the calling thread's queued messages without waiting, stopping at the first WM_QUIT and
 * reporting its wParam as the exit code.
 */
#include "tests/support/display_round.h"

#include "window_system/message.h"

namespace testenv {

bool DispatchWaitingRound(int* exitCode) {
    plat::Message message;
    while (plat::PeekMessage(message, true)) {
        if (message.message == plat::WM_QUIT) {
            *exitCode = int(message.wParam);
            // Messages queued after WM_QUIT are not dispatched in this round.
            return false;
        }
        plat::DispatchMessage(message);
    }
    return true;
}

}  // namespace testenv
