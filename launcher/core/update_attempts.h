#pragma once
// The attempt counter shared by the license, manifest and file requests: how a failure counts and
// when a server has had enough tries.
#include <cstdint>

inline constexpr int kAttemptsRunOut = 6;
inline constexpr uint32_t kHttpServiceUnavailable = 503;
inline constexpr uint32_t kSystemErrorTimeout = 12002;

// A maintenance answer or a time-out ends the tries on this server at once; any other failure
// counts one more try. Never wraps.
int CountAttempt(int counter, uint32_t httpStatus, uint32_t systemError);

// True when the server has had all its tries and the next server must be chosen.
inline bool AttemptsRanOut(int counter) {
    return counter >= kAttemptsRunOut;
}
