#include "launcher/core/entry.h"

int LauncherMain(int, char**) {
    return 0;
}
