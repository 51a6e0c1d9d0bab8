// Plays the assistant's side of its exchange with the launcher, for tests of the launcher side.
// Started by the launcher (from its resources) as "Corvane.XXXXXX <window>", with the secret on
// standard input. What it does comes from the environment:
//   FAKE_ASSISTANT_PLAY   "result N": answers the command with result N (after progress
//                         reports of -5, 42 and 250 percent); "other N": answers for the next
//                         command code instead; "notadmin": reports no rights and ends;
//                         "initfail": reports a failed connection (error 13) and ends;
//                         "cancel": reports no rights after reading the command (which closes
//                         the launcher) and waits for the cancel request; "wrongpeer": a child of
//                         it connects while it announces itself; "exit N": ends with N before
//                         connecting (a refused elevation)
//   FAKE_ASSISTANT_DUMP   file that receives every byte read from the pipe after the secret,
//                         then "|secret ok" or "|secret wrong", then "|cancel" when asked to stop
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/assistant_record.h"
#include "platform/ipc/message_pipe.h"
#include "window_system/message.h"

namespace {

constexpr uint32_t kInitResult = 0x914;
constexpr uint32_t kWorkResult = 0x915;
constexpr uint32_t kNotAdmin = 0x916;
constexpr uint32_t kReadMs = 10000;

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void Dump(const std::string& path, const void* data, size_t size) {
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

void Dump(const std::string& path, const std::string& text) {
    Dump(path, text.data(), text.size());
}

std::string ReadSecret() {
    std::string secret;
    char c = 0;
    pollfd in{0, POLLIN, 0};
    while (secret.size() < 65 && poll(&in, 1, int(kReadMs)) == 1 && read(0, &c, 1) == 1) {
        if (c == '\n')
            break;
        secret += c;
    }
    return secret;
}

bool ReadFrame(plat::MessagePipe& pipe, size_t size, std::vector<uint8_t>& frame,
               const std::string& dump) {
    if (pipe.Read(frame, size, kReadMs) != plat::PipeStatus::Ok || frame.size() != size)
        return false;
    Dump(dump, frame.data(), frame.size());
    return true;
}

uint32_t Code(const std::vector<uint8_t>& bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const plat::WindowHandle window = plat::WindowHandle(std::strtoul(argv[1], nullptr, 10));
    const std::string play = Setting("FAKE_ASSISTANT_PLAY");
    const std::string dump = Setting("FAKE_ASSISTANT_DUMP");
    if (play.rfind("exit ", 0) == 0)
        return std::atoi(play.c_str() + 5);
    // As the real one: nothing is answered before the launcher handed over the secret.
    const std::string secret = ReadSecret();
    if (play == "notadmin") {
        plat::PostMessage(window, kNotAdmin, 0, 0);
        return 0;
    }
    if (play == "initfail") {
        plat::PostMessage(window, kInitResult, 13, 11);
        return 0;
    }
    const std::string name =
        "launcher_" + std::filesystem::read_symlink("/proc/self/exe").filename().string();
    if (play == "wrongpeer") {
        // Another process of the same user connects; the started one only announces itself.
        const pid_t child = fork();
        if (child == 0) {
            plat::PipeStatus status;
            auto pipe =
                plat::ConnectPipe(name, {uint32_t(getuid()), uint32_t(getppid())}, 1000, &status);
            sleep(pipe ? 8 : 0);
            _exit(0);
        }
        usleep(500 * 1000);
        plat::PostMessage(window, kInitResult, uintptr_t(getpid()), 0);
        sleep(8);
        return 0;
    }
    plat::PipePeer launcher{uint32_t(getuid()), uint32_t(getppid())};
    plat::PipeStatus status = plat::PipeStatus::Failed;
    std::unique_ptr<plat::MessagePipe> pipe = plat::ConnectPipe(name, launcher, 10000, &status);
    if (!pipe) {
        plat::PostMessage(window, kInitResult, 2, 11);
        return 1;
    }
    plat::PostMessage(window, kInitResult, uintptr_t(getpid()), 0);
    std::vector<uint8_t> frame;
    if (pipe->Read(frame, 64, kReadMs) != plat::PipeStatus::Ok)
        return 1;
    const bool secretOk = std::string(frame.begin(), frame.end()) == secret && secret.size() == 64;
    std::vector<uint8_t> bytes;
    if (!ReadFrame(*pipe, kAssistantCommandSize, frame, dump))
        return 1;
    const uint32_t command = Code(frame);
    if (command != kAssistantCommandWithoutRecord) {
        if (!ReadFrame(*pipe, kAssistantRecordSize, frame, dump))
            return 1;
        AssistantRecord record;
        int32_t count = 0;
        if (!DecodeAssistantRecord(frame, record, count).Ok())
            return 1;
        for (int32_t i = 0; i < count; ++i)
            if (!ReadFrame(*pipe, kAssistantIconEntrySize, frame, dump))
                return 1;
    }
    Dump(dump, secretOk ? "|secret ok" : "|secret wrong");
    if (play == "cancel") {
        // Something that makes the launcher close while this one still works.
        plat::PostMessage(window, kNotAdmin, 0, 0);
        if (pipe->Read(frame, 4, kReadMs) == plat::PipeStatus::Ok && frame.size() == 4 &&
            Code(frame) == 9)
            Dump(dump, "|cancel");
        return 0;
    }
    const bool other = play.rfind("other ", 0) == 0;
    const long result = std::atol(play.c_str() + (other ? 6 : 7));
    for (intptr_t percent : {-5, 42, 250})
        plat::PostMessage(window, kWorkResult, 6, percent);
    plat::PostMessage(window, kWorkResult, other ? command + 1 : command, result);
    return 0;
}
