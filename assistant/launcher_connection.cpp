#include "assistant/launcher_connection.h"

#include <cerrno>
#include <cstring>

#include "common/assistant_codes.h"

namespace {

// One frame of exactly `size` bytes; a longer or shorter one is a failure.
bool ReadExactFrame(plat::MessagePipe& pipe, size_t size, std::vector<uint8_t>& frame,
                    std::string& why) {
    const plat::PipeStatus status = pipe.Read(frame, size, kLauncherReadMs);
    if (status != plat::PipeStatus::Ok) {
        why = plat::PipeStatusText(status);
        return false;
    }
    if (frame.size() != size) {
        why = "a frame of " + std::to_string(frame.size()) + " bytes where " +
              std::to_string(size) + " belong";
        return false;
    }
    return true;
}

int ErrorOf(plat::PipeStatus status) {
    switch (status) {
        case plat::PipeStatus::NotFound:
            return ENOENT;
        case plat::PipeStatus::Refused:
            return EACCES;
        case plat::PipeStatus::Busy:
            return EBUSY;
        case plat::PipeStatus::TimedOut:
            return ETIMEDOUT;
        default:
            return errno != 0 ? errno : EIO;
    }
}

}  // namespace

std::string LauncherPipeName(const std::string& executablePath) {
    const size_t slash = executablePath.rfind('/');
    return "launcher_" +
           (slash == std::string::npos ? executablePath : executablePath.substr(slash + 1));
}

bool IsWellFormedSecret(const std::string& secret) {
    if (secret.size() != kSecretLength)
        return false;
    for (char c : secret) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

LauncherConnection ConnectToLauncher(const std::string& pipeName, uint32_t user, int parentPid) {
    LauncherConnection connection;
    if (parentPid <= 1) {
        connection.systemError = ESRCH;
        connection.failure = "the starting process has ended";
        return connection;
    }
    plat::PipeStatus status = plat::PipeStatus::Failed;
    errno = 0;
    connection.pipe = plat::ConnectPipeOfUser(
        pipeName, user, plat::PipePeer{user, static_cast<uint32_t>(parentPid)}, kLauncherReadMs,
        &status);
    if (!connection.pipe) {
        connection.systemError = ErrorOf(status);
        connection.failure = plat::PipeStatusText(status);
    }
    return connection;
}

bool ReadLauncherSecret(plat::MessagePipe& pipe, const std::string& secret) {
    std::vector<uint8_t> frame;
    if (pipe.Read(frame, kSecretLength + 1, kLauncherReadMs) != plat::PipeStatus::Ok)
        return false;
    if (frame.size() == kSecretLength + 1 && frame.back() == '\n')
        frame.pop_back();
    if (frame.size() != secret.size() || secret.size() != kSecretLength)
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(frame[i] ^ static_cast<uint8_t>(secret[i]));
    return difference == 0;
}

int32_t ReadLauncherCommand(plat::MessagePipe& pipe, uint32_t& command) {
    std::vector<uint8_t> frame;
    std::string why;
    command = 0;
    if (!ReadExactFrame(pipe, kAssistantCommandSize, frame, why))
        return kResultCntReadPipe;
    command = uint32_t(frame[0]) | uint32_t(frame[1]) << 8 | uint32_t(frame[2]) << 16 |
              uint32_t(frame[3]) << 24;
    if (command < kFirstAssistantCommand || command > kLastAssistantCommand)
        return kResultUnknownPipeCmd;
    return kResultOk;
}

bool ReadLauncherPayload(plat::MessagePipe& pipe, AssistantMessage& message, std::string& why) {
    std::vector<uint8_t> frame;
    if (!ReadExactFrame(pipe, kAssistantRecordSize, frame, why))
        return false;
    int32_t iconCount = 0;
    AssistantRecordStatus status = DecodeAssistantRecord(frame, message.record, iconCount);
    if (!status.Ok()) {
        why = DescribeAssistantRecordStatus(status);
        return false;
    }
    if (message.record.command != message.command) {
        why = "the record names command " + std::to_string(message.record.command);
        return false;
    }
    message.icons.assign(static_cast<size_t>(iconCount), AssistantIconEntry{});
    for (AssistantIconEntry& icon : message.icons) {
        if (!ReadExactFrame(pipe, kAssistantIconEntrySize, frame, why))
            return false;
        status = DecodeAssistantIconEntry(frame, icon);
        if (!status.Ok()) {
            why = DescribeAssistantRecordStatus(status);
            return false;
        }
    }
    return true;
}
