// Creates the named pipe and never answers: a process of the right user that is not the one
// which started the assistant. Prints "ready" once the pipe exists; ends on SIGTERM.
#include <cstdio>
#include <thread>

#include "platform/ipc/message_pipe.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    plat::PipeStatus status;
    auto server = plat::PipeServer::Create(argv[1], &status);
    if (!server)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = 0; i < 300; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
