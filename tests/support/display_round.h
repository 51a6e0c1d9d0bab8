#pragma once
// A display round for tests on the offscreen backend: what a real display's round does after
// its wait, without waiting.
namespace testenv {

// Dispatches the calling thread's waiting messages; false when WM_QUIT was taken (its exit
// code in *exitCode).
bool DispatchWaitingRound(int* exitCode);

}  // namespace testenv
