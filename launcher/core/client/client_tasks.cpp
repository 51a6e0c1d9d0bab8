/*
 * Decodes the task messages a client writes, and keeps the queue of tasks and the set of packages
 * loaded so far. DecodeClientTask yields normalised package names. NotLoaded filters names against
 * the loaded set, and FinishFront moves a finished task's packages into that set.
 */
#include "launcher/core/client/client_tasks.h"

#include "launcher/update/manifest_values.h"
#include "platform/text/text.h"

namespace {

bool IsSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

bool DecodeClientTask(std::span<const uint8_t> message, ClientTaskText& task, std::string& why) {
    // Reset first, so a failed decode leaves an empty task rather than parts of an earlier one.
    task = ClientTaskText();
    if (message.empty() || message.size() % 2 != 0) {
        why = message.empty() ? "the task is empty" : "the task has an odd number of bytes";
        return false;
    }
    std::wstring text = plat::FromUtf16Le(message.data(), message.size());
    // Only one final zero unit is dropped; a second one is caught by the check below.
    if (!text.empty() && text.back() == L'\0')
        text.pop_back();
    for (wchar_t c : text) {
        // The decoder keeps a lone surrogate as it is: such a text was never UTF-16.
        if (IsSurrogate(c) || c == L'\0') {
            why = c == L'\0' ? "the task holds a zero character" : "the task is not UTF-16 text";
            return false;
        }
    }
    std::vector<std::string> names;
    size_t start = 0;
    // The <= bound lets the piece after the last "|" be read. "a.pak||b.pak|" gives two names, and
    // its empty pieces are skipped.
    while (start <= text.size()) {
        size_t end = text.find(L'|', start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring name = text.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        std::string normalised;
        std::string reason;
        if (!NormaliseManifestPath(plat::ToUtf8(name), false, normalised, reason)) {
            why = "package \"" + plat::ToUtf8(name) + "\": " + reason;
            return false;
        }
        names.push_back(normalised);
    }
    if (names.empty()) {
        why = "the task names no package";
        return false;
    }
    task.text = std::move(text);
    task.names = std::move(names);
    return true;
}

std::set<std::string> ClientTaskQueue::NotLoaded(const std::vector<std::string>& names) const {
    std::set<std::string> missing;
    for (const std::string& name : names)
        if (!loaded_.contains(name))
            missing.insert(name);
    return missing;
}

ClientTask ClientTaskQueue::FinishFront() {
    // Requires a non-empty queue. The task is moved out before its packages join the loaded set.
    ClientTask done = std::move(tasks_.front());
    tasks_.pop_front();
    loaded_.insert(done.packages.begin(), done.packages.end());
    return done;
}
