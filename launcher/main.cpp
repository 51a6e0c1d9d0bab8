// Launcher entry: hands the command line to the launcher's entry sequence.
#include "launcher/core/entry.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
    plat::PrepareStandardStreams();
    return LauncherMain(argc, argv);
}
