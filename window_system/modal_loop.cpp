#include "window_system/modal_loop.h"

#include "window_system/display.h"
#include "window_system/message.h"

namespace plat {

ModalEnd RunModalLoop(WindowHandle window, const bool& done, const DisplayRound& round) {
    for (;;) {
        if (done)
            return ModalEnd::kDone;
        if (!IsWindow(window))
            return ModalEnd::kWindowGone;
        if (!GetThreadDisplay() || !round)
            return ModalEnd::kNoDisplay;
        int exitCode = 0;
        if (!round(kModalRoundMs, &exitCode)) {
            // The quit belongs to the loop outside; it must still see it.
            PostQuitMessage(exitCode);
            return ModalEnd::kQuit;
        }
    }
}

}  // namespace plat
