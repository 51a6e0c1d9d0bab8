#pragma once
// The launcher's entry sequence: parse, build the log and the logic object, run, shut down.
int LauncherMain(int argc, char** argv);
