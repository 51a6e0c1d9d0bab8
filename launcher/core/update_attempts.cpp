#include "launcher/core/update_attempts.h"

#include <limits>

int CountAttempt(int counter, uint32_t httpStatus, uint32_t systemError) {
    if (httpStatus == kHttpServiceUnavailable || systemError == kSystemErrorTimeout)
        return kAttemptsRunOut;
    if (counter >= std::numeric_limits<int>::max())
        return counter;
    return counter + 1;
}
