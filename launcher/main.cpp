// Launcher entry: hands the command line to the launcher's entry sequence.
#include "launcher/core/entry.h"

int main(int argc, char** argv) { return LauncherMain(argc, argv); }
