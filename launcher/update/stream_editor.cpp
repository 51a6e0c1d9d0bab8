/*
 * Pulls sed.exe out of a RAR archive among the launcher's own resources and writes it into a
 * freshly made private folder under the temporary folder. It then runs it with the install folder
 * as working folder, under a time limit and with a cap on the standard error kept. RunStreamEditor
 * finds the program and the temporary root, and RunStreamEditorProgram checks the arguments before
 * anything is written. ExtractedEditor's destructor deletes the program and its folder on every
 * way out, after the process has ended.
 */
#include "launcher/update/stream_editor.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/files/file.h"
#include "platform/files/folders.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/random_bytes.h"
#include "platform/resources.h"
#include "platform/text/system_error_text.h"
#include "platform/text/text.h"
#include "skin/archive_helper.h"

namespace {

constexpr const char* kResourceType = "SED";
constexpr uint32_t kResourceId = 131;
constexpr const char* kMemberName = "sed.exe";
// Only a name clash (EEXIST) leads to another try; any other failure ends at once, and after 16
// clashes the write fails.
constexpr int kFolderAttempts = 16;
constexpr uint32_t kProgramMode = 0700;
// The editor says why it failed in one line; more is not kept.
constexpr size_t kMaxErrorBytes = 1024;

// Eight random bytes as sixteen lowercase hex digits, so bytes 0x0a then 0xff begin "0aff". The
// result is empty when no random bytes can be had, and Write then refuses rather than use another
// name.
std::string RandomHex() {
    uint8_t bytes[8];
    if (!plat::FillRandomBytes(bytes, sizeof(bytes)))
        return {};
    std::string text;
    for (uint8_t b : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", b);
        text += pair;
    }
    return text;
}

// The first line of what the editor wrote, with control characters shown as "?".
std::string FirstLine(const std::string& text) {
    // Without a newline, find gives npos and the whole text is kept; "bad\rx\nmore" gives "bad?x".
    std::string line = text.substr(0, text.find('\n'));
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return line;
}

// The program written into a folder made for it alone (mode 0700 from its first moment, so
// nobody else can put or swap anything there); both go again when this ends.
class ExtractedEditor {
public:
    ~ExtractedEditor() {
        // The program goes first, because std::filesystem::remove deletes a folder only when it is
        // empty.
        if (!path_.empty())
            plat::RemoveFileName(path_);
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(folder_, ignored);
        }
    }

    bool Write(const std::string& tempRoot, const std::vector<uint8_t>& program,
               std::string& error) {
        // The size must fit the uint32_t that the file write takes.
        if (program.empty() || program.size() > UINT32_MAX) {
            error = "no program";
            return false;
        }
        // The temporary folder itself may not exist yet (a fresh XDG or sandbox setting).
        std::error_code ignored;
        std::filesystem::create_directories(tempRoot, ignored);
        for (int attempt = 0; attempt < kFolderAttempts && folder_.empty(); ++attempt) {
            const std::string random = RandomHex();
            if (random.empty()) {
                error = "no random numbers";
                return false;
            }
            const std::string candidate =
                (std::filesystem::path(tempRoot) / ("launcher-sed-" + random)).string();
            if (plat::CreatePrivateFolder(candidate))
                folder_ = candidate;
            else if (plat::LastSystemError() != EEXIST) {
                error = "cannot create a folder in " + tempRoot + ": " +
                        plat::SystemErrorText(plat::LastSystemError());
                return false;
            }
        }
        if (folder_.empty()) {
            error = "no free folder name in " + tempRoot;
            return false;
        }
        const std::string path = (std::filesystem::path(folder_) / kMemberName).string();
        plat::FileHandle file;
        if (!file.Open(path, plat::FileOpen::CreateNew)) {
            error = "cannot write " + path + ": " + plat::SystemErrorText(file.LastError());
            return false;
        }
        // Set as soon as the file exists, so the destructor removes even a partly written program.
        path_ = path;
        // The mode is set after the bytes are written, inside a folder already closed to others.
        if (!file.Write(program.data(), uint32_t(program.size())) || !file.SetMode(kProgramMode) ||
            !file.Close()) {
            error = "cannot write " + path + ": " + plat::SystemErrorText(file.LastError());
            return false;
        }
        return true;
    }

    const std::string& Path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

}  // namespace

std::vector<std::string> SplitEditorArguments(const std::string& text) {
    std::vector<std::string> out;
    // Split in its wide form, and each argument turned back into UTF-8.
    for (const std::wstring& argument : plat::SplitArguments(plat::FromUtf8(text)))
        out.push_back(plat::ToUtf8(argument));
    return out;
}

std::vector<uint8_t> StreamEditorFromArchive(const std::vector<uint8_t>& archive) {
    std::vector<uint8_t> program;
    CArchiveHelperRar files;
    // LoadFromMemory takes a uint32_t size, hence the bound; an empty archive is not tried.
    if (archive.empty() || archive.size() > UINT32_MAX ||
        !files.LoadFromMemory(archive.data(), uint32_t(archive.size())))
        return {};
    files.GetFile(kMemberName, program);
    return program;
}

bool RunStreamEditorProgram(const StreamEditorProgram& program, const std::string& installFolder,
                            const std::string& argumentText,
                            const std::function<void(const std::string&)>& log, bool* ran) {
    // Reset first, so every early return leaves it false.
    if (ran)
        *ran = false;
    const std::vector<std::string> arguments = SplitEditorArguments(argumentText);
    // Checked before extracting, so nothing reaches the disk for a call that cannot run. The log
    // names the first of the three failures, in this order.
    if (installFolder.empty() || arguments.empty() ||
        argumentText.size() > kMaxStreamEditorArgumentBytes) {
        log("Stream editor: " + std::string(installFolder.empty() ? "no install folder"
                                            : arguments.empty()   ? "no arguments"
                                                                  : "argument text too long"));
        return false;
    }
    // Declared before the run, so its destructor, which deletes the program and folder, runs only
    // after the process has ended, on every return.
    ExtractedEditor editor;
    std::string error;
    if (!editor.Write(program.tempRoot, program.bytes, error)) {
        log("Stream editor: cannot extract " + std::string(kMemberName) + ": " + error);
        return false;
    }
    // The first argument is the extracted path itself, so the program is started from its private
    // folder, not looked up by name.
    std::vector<std::string> argv{editor.Path()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const plat::ProcessRunResult run =
        plat::RunProcessCollectingErrors(argv, installFolder, program.timeLimitMs, kMaxErrorBytes);
    if (!run.started) {
        log("Stream editor: cannot start: " + plat::SystemErrorText(run.startError));
        return false;
    }
    // True once started, even if the editor then times out or fails.
    if (ran)
        *ran = true;
    const std::string said = FirstLine(run.errorOutput);
    // The time limit is tested before the status, so a killed editor is reported as stopped, not
    // by its status.
    if (run.timedOut) {
        log("Stream editor: stopped after the time limit of " +
            std::to_string(program.timeLimitMs) + " ms" + (said.empty() ? "" : ": " + said));
        return false;
    }
    if (run.exitCode != 0) {
        log("Stream editor: failed (status " +
            (run.exitCode ? std::to_string(*run.exitCode) : std::string("unknown")) + ")" +
            (said.empty() ? "" : ": " + said));
        return false;
    }
    log("Stream editor: done" + (said.empty() ? "" : ": " + said));
    return true;
}

bool RunStreamEditor(const std::string& installFolder, const std::string& argumentText,
                     const std::function<void(const std::string&)>& log, bool* ran) {
    if (ran)
        *ran = false;
    // A missing resource and an archive without the member give the same log line.
    const std::vector<uint8_t>* archive = plat::FindOwnResource(kResourceType, kResourceId);
    StreamEditorProgram program;
    if (archive)
        program.bytes = StreamEditorFromArchive(*archive);
    if (program.bytes.empty()) {
        log("Stream editor: the launcher carries no " + std::string(kMemberName));
        return false;
    }
    // Write creates this folder when it does not exist yet.
    program.tempRoot = plat::GetSpecialFolder(plat::SpecialFolder::Temp).string();
    return RunStreamEditorProgram(program, installFolder, argumentText, log, ran);
}
