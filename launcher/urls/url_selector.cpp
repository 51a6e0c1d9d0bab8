/*
 * CUrlSelector holds one CUD face with its state and chooses which login and data-update URL to
 * try next. Init must succeed first: it reads the predefined element, lets passed server URLs
 * override its login list, then loads the saved file and merges it in; the merge, selection,
 * custom-URL and save methods return early until then. Received documents come in through
 * MergeReceivedData, and each list rotates with its own counter that ends a pass once every URL
 * has been tried. SaveFile writes the records back, enciphered with the hex key outside debug
 * mode, and every log line has URL credentials masked.
 */
#include "launcher/urls/url_selector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/cipher.h"
#include "common/file.h"
#include "launcher/urls/cud_xml.h"
#include "platform/text/text.h"

namespace {

// A plain "CUD.dat" begins with the start tag of ClientUpdateData.
constexpr char kPlainMarker[] = "<Client";
// Length of kPlainMarker without its terminating null.
constexpr uint32_t kPlainMarkerLength = 7;
// Texts shorter than this are taken as plain without trying to decipher them, which also ensures
// that the seven marker bytes can be compared.
constexpr uint32_t kShortestEnciphered = 8;
// The server lists and saved state take a few kilobytes; anything far larger is not ours and is
// refused without reading it, so a huge (or sparse) file cannot exhaust memory.
constexpr uint32_t kLargestCudFile = 1024 * 1024;

bool Contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// The folder and the file name are joined by one '/', added only when the folder does not already
// end with one; an empty folder gives the bare file name.
std::wstring CudFilePath(const std::wstring& installFolder) {
    if (installFolder.empty())
        return plat::FromUtf8(kCudFileName);
    std::wstring path = installFolder;
    if (path.back() != L'/')
        path += L'/';
    return path + plat::FromUtf8(kCudFileName);
}

std::string MaskUrlCredentials(const std::string& text) {
    std::string out = text;
    size_t scheme = 0;
    while ((scheme = out.find("://", scheme)) != std::string::npos) {
        const size_t start = scheme + 3;
        size_t end = out.find_first_of("/?#<>\"' \t\r\n", start);
        if (end == std::string::npos)
            end = out.size();
        // Searching backward takes the last '@', so a password containing '@' is masked whole; the
        // at >= start check rejects an '@' found before this URL.
        const size_t at = out.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string::npos && at >= start && at < end) {
            out.replace(start, at - start, "***");
            // Puts end on the same delimiter in the shortened text: start, plus the 3 characters
            // of '***', plus '@host' (5 in the example), so the next search resumes after the
            // host.
            end = start + 3 + (end - at);
        }
        scheme = end;
    }
    return out;
}

CUrlSelector::CUrlSelector(std::string keyHex) : keyHex_(std::move(keyHex)) {}

CUrlSelector::~CUrlSelector() = default;

void CUrlSelector::SetLogFunction(CudLogFunction function, void* context) {
    logFunction_ = function;
    logContext_ = context;
}

// Every line passes through MaskUrlCredentials, so user information in URLs is masked in whatever
// reaches the log function.
void CUrlSelector::Log(const std::string& text, bool lineEnd) const {
    if (!logging_ || !logFunction_)
        return;
    logFunction_(logContext_, MaskUrlCredentials(text).c_str(), lineEnd);
}

void CUrlSelector::LogSeparator() const {
    Log(std::string(80, '-'));
}

// In debug mode the line shows the chosen value instead of a plain OK.
void CUrlSelector::LogOkOr(const std::string& debugText) const {
    Log(debug_ ? debugText : std::string("OK"));
}

bool CUrlSelector::Init(const tinyxml2::XMLElement* predefined,
                        const std::vector<std::string>& serverUrls, const std::wstring& filePath,
                        bool debug) {
    Log("");
    Log("Initializing CUD... ", false);
    debug_ = debug;
    // A predefined element must yield a Face with an id; its replacements take the place of any
    // earlier ones instead of adding to them.
    if (predefined) {
        if (!ReadFace(predefined, nullptr, nullptr, face_)) {
            Log("failed to parse predefined CUD");
            return false;
        }
        state_.replacements.clear();
        ReadReplacements(predefined, state_);
    }
    // Passed server URLs replace the predefined login list wholesale before the file is merged.
    if (!serverUrls.empty())
        face_.LoginURLs = serverUrls;
    // Only checked here when a predefined element was given; without one, the list is checked
    // after the file is loaded.
    if (predefined && face_.LoginURLs.empty()) {
        Log("list of predefined server URLs is empty");
        return false;
    }
    Log("OK");

    if (!filePath.empty()) {
        filePath_ = filePath;
        // Saves of runs killed mid-write leave their temporaries; nobody else will remove them.
        RemoveStaleTemporaries(plat::ToUtf8(filePath_));
        CUDFace loaded;
        // LoadFile reads the Face with the current id into loaded and the persisted values
        // straight into state_. Replacements are applied to the loaded lists first, so saved URLs
        // that the predefined data maps elsewhere are renamed or removed before merging.
        if (LoadFile(filePath, &loaded, &state_)) {
            if (!state_.replacements.empty()) {
                Log("Replacing URLs in loaded CUD file... ", false);
                const int32_t count = ApplyReplacements(loaded);
                char text[64];
                std::snprintf(text, sizeof(text), "%d URLs replaced/removed", count);
                Log(text);
            }
            Log("Updating inner CUD by loaded CUD file... ", false);
            Log(MergeFace(face_, loaded) ? "URLs updated" : "no new URLs");
        }
    }
    if (face_.LoginURLs.empty()) {
        Log("list of predefined server URLs is empty");
        return false;
    }
    if (debug_)
        DumpToLog("initial CUD data");
    // Marking the data as modified makes the first SaveFile write even if nothing else changes.
    modified_ = true;
    initialized_ = true;
    return true;
}

// face and state may each be null; SaveFile passes only state to reread the persisted values. The
// face wanted has the id in face_, so with an empty id no face is found and the load fails.
bool CUrlSelector::LoadFile(const std::wstring& path, CUDFace* face, CUDState* state) {
    Log("Loading CUD file... ", false);
    CBuffer raw;
    bool tooLarge = false;
    if (!ReadWholeFile(plat::ToUtf8(path), raw, kLargestCudFile, &tooLarge)) {
        Log(tooLarge ? "CUD file too large" : "cannot open CUD file");
        return false;
    }
    const uint8_t* text = raw.GetData();
    uint32_t length = raw.GetLength();
    CBuffer plain;
    // The text is treated as enciphered only when it is at least kShortestEnciphered bytes long
    // and does not start with the marker; the short-circuit keeps the marker comparison within the
    // data.
    const bool looksPlain =
        length < kShortestEnciphered || std::equal(kPlainMarker, kPlainMarker + kPlainMarkerLength,
                                                   reinterpret_cast<const char*>(text));
    // If deciphering fails, the raw bytes are parsed as they are.
    if (!looksPlain && Decipher(text, length, plain)) {
        text = plain.GetData();
        length = plain.GetLength();
    }
    tinyxml2::XMLDocument document;
    if (length == 0 ||
        document.Parse(reinterpret_cast<const char*>(text), length) != tinyxml2::XML_SUCCESS) {
        Log("failed to parse CUD file");
        return false;
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    if (face) {
        const std::string wanted = face_.id;
        if (!ReadFace(root, &wanted, nullptr, *face)) {
            Log("failed to parse CUD file");
            return false;
        }
    }
    if (state)
        ReadPersistedState(root, *state);
    Log("OK");
    return true;
}

// For each list, each (from, to) pair acts on the first entry equal to from: the entry becomes to,
// or is erased when to is empty or already listed, so no repeat is made. Each hit counts once,
// e.g. [a, b] with (a, b) erases a and returns 1.
int32_t CUrlSelector::ApplyReplacements(CUDFace& face) const {
    int32_t count = 0;
    for (std::vector<std::string>* list : {&face.LoginURLs, &face.DataUpdateURLs}) {
        for (const auto& [from, to] : state_.replacements) {
            auto found = std::find(list->begin(), list->end(), from);
            if (found == list->end())
                continue;
            if (to.empty() || Contains(*list, to)) {
                list->erase(found);
            } else {
                *found = to;
            }
            ++count;
        }
    }
    return count;
}

// Only a face with the same id is merged. askLoginURL can be turned on but not off, and each
// non-empty source list replaces the target's whole list; the result tells whether either list
// changed.
bool CUrlSelector::MergeFace(CUDFace& target, const CUDFace& source) {
    if (target.id != source.id)
        return false;
    if (source.askLoginURL)
        target.askLoginURL = true;
    bool changed = false;
    if (!source.LoginURLs.empty() && source.LoginURLs != target.LoginURLs) {
        target.LoginURLs = source.LoginURLs;
        changed = true;
    }
    if (!source.DataUpdateURLs.empty() && source.DataUpdateURLs != target.DataUpdateURLs) {
        target.DataUpdateURLs = source.DataUpdateURLs;
        changed = true;
    }
    return changed;
}

bool CUrlSelector::MergeReceivedData(const char* text) {
    if (!initialized_)
        return false;
    Log("CUD data received");
    if (debug_) {
        Log("\n--- incoming CUD data ---");
        Log("");
        Log(text ? text : "");
        Log("\n--- end CUD data ---\n");
    }
    Log("Updating CUD by incoming data... ", false);
    tinyxml2::XMLDocument document;
    CUDFace received;
    // The received Face is chosen by the current id, and its login list by the stored country and
    // city.
    const CUDLocation location{state_.country, state_.city};
    const std::string wanted = face_.id;
    if (!text || !*text || document.Parse(text) != tinyxml2::XML_SUCCESS ||
        !ReadFace(document.RootElement(), &wanted, &location, received)) {
        Log("\nFailed to parse CUD file");
        return false;
    }
    const bool changed = MergeFace(face_, received);
    Log(changed ? "OK" : "no new URLs");
    if (changed) {
        modified_ = true;
        if (debug_)
            DumpToLog("current CUD data");
    }
    return changed;
}

bool CUrlSelector::ToXml(std::string& out) const {
    return WriteCudXml(face_, state_, out);
}

void CUrlSelector::DumpToLog(const char* title) {
    char header[256];
    std::snprintf(header, sizeof(header), "\n--- %s ---\n", title ? title : "");
    Log(header);
    std::string xml;
    ToXml(xml);
    Log(xml);
    Log("\n--- end CUD data ---\n");
}

// Writes only after Init with a file path, and only when something has changed since the last
// successful save.
bool CUrlSelector::SaveFile(bool mergeRtd) {
    if (!initialized_ || filePath_.empty())
        return false;
    Log("Saving CUD file... ", false);
    if (!modified_) {
        Log("not modified");
        return false;
    }
    // Values another run saved in the meantime win: a non-empty LastKnownGoodURL, country or city
    // on disk that differs replaces the one in memory. If the file cannot be read, this step is
    // skipped and the save goes on.
    if (mergeRtd) {
        Log("need to merge RTD");
        CUDState onDisk;
        if (LoadFile(filePath_, nullptr, &onDisk)) {
            Log("Updating RTD... ", false);
            bool updated = false;
            for (auto [fromFile, own] :
                 {std::pair{&onDisk.LastKnownGoodURL, &state_.LastKnownGoodURL},
                  std::pair{&onDisk.country, &state_.country},
                  std::pair{&onDisk.city, &state_.city}}) {
                if (!fromFile->empty() && *fromFile != *own) {
                    *own = *fromFile;
                    updated = true;
                }
            }
            Log(updated ? "RTD updated" : "no new RTD");
        }
    }
    std::string xml;
    if (!ToXml(xml)) {
        Log("CUD not initialized properly");
        return false;
    }
    CBuffer enciphered;
    // In debug mode, or when enciphering fails or no key is set, the XML is written as plain text,
    // which starts with the ClientUpdateData tag that LoadFile recognises.
    const bool useCipher = !debug_ && Encipher(reinterpret_cast<const uint8_t*>(xml.data()),
                                               uint32_t(xml.size()), enciphered);
    const uint8_t* data =
        useCipher ? enciphered.GetData() : reinterpret_cast<const uint8_t*>(xml.data());
    const uint32_t length = useCipher ? enciphered.GetLength() : uint32_t(xml.size());
    AtomicWriteError error = AtomicWriteError::None;
    if (!WriteFileAtomic(plat::ToUtf8(filePath_), data, length, &error)) {
        Log(error == AtomicWriteError::CannotCreate ? "cannot open CUD file for writing"
                                                    : "CUD file writing failed");
        return false;
    }
    // Cleared only after a successful write, so after a failed save the next call tries again.
    modified_ = false;
    Log("OK");
    return true;
}

// Debug mode never enciphers, but Decipher still works there, so a debug run can read files saved
// by normal runs.
bool CUrlSelector::Encipher(const uint8_t* data, uint32_t length, CBuffer& out) const {
    if (debug_ || keyHex_.empty())
        return false;
    return CCipher::Encipher(keyHex_.c_str(), data, length, out);
}

bool CUrlSelector::Decipher(const uint8_t* data, uint32_t length, CBuffer& out) const {
    if (keyHex_.empty())
        return false;
    return CCipher::Decipher(keyHex_.c_str(), data, length, out);
}

// Rotates through list starting from the saved selection; counter counts the tries in the current
// pass. With counter 0 the saved URL is tried again, otherwise the one after it. Example: [A, B,
// C], saved B, counter 0 gives B, then C, then A; the fourth call reaches counter 4 > 3, clears
// the selection and reports the list depleted. A selection that is not in the list restarts at the
// first entry.
bool CUrlSelector::SelectRoundRobin(const std::vector<std::string>& list, std::string& selected,
                                    int32_t& counter) {
    // An empty list resets the pass, so a list filled later starts fresh.
    if (list.empty()) {
        counter = 0;
        selected.clear();
        return false;
    }
    size_t candidate = 0;
    if (!selected.empty()) {
        auto found = std::find(list.begin(), list.end(), selected);
        if (found != list.end()) {
            const size_t index = size_t(found - list.begin());
            candidate = counter == 0 ? index : (index + 1) % list.size();
        }
    }
    selected = list[candidate];
    ++counter;
    if (counter > int32_t(list.size())) {
        counter = 0;
        selected.clear();
        return false;
    }
    return true;
}

bool CUrlSelector::SelectServerURL() {
    if (!initialized_)
        return false;
    LogSeparator();
    Log("Selecting server URL: ", false);
    // Selection is refused until AcceptCustomURL or DropCustomURL clears the pending custom URL,
    // which SelectedURL holds.
    if (!state_.customURL.empty()) {
        Log("cannot select while custom URL is set");
        return false;
    }
    const bool ok = SelectRoundRobin(face_.LoginURLs, state_.SelectedURL, serverUrlCounter_);
    if (ok) {
        LogOkOr(state_.SelectedURL);
    } else {
        Log("list depleted");
    }
    LogSeparator();
    // Marked for saving even when the list is depleted, because the end of a pass clears
    // SelectedURL.
    modified_ = true;
    return ok;
}

bool CUrlSelector::SelectUpdateURL() {
    if (!initialized_)
        return false;
    LogSeparator();
    Log("Selecting update URL: ", false);
    const bool ok =
        SelectRoundRobin(face_.DataUpdateURLs, state_.selectedUpdateURL, updateUrlCounter_);
    if (ok) {
        LogOkOr(state_.selectedUpdateURL);
    } else {
        Log("list depleted");
    }
    LogSeparator();
    modified_ = true;
    return ok;
}

bool CUrlSelector::SetCustomURL(const std::string& url) {
    if (!initialized_)
        return false;
    LogSeparator();
    Log("Setting custom URL: ", false);
    if (url.empty()) {
        Log("URL is empty");
        return false;
    }
    // The custom URL stays outside the login list until AcceptCustomURL; one already listed is
    // refused.
    if (Contains(face_.LoginURLs, url)) {
        Log("URL already exist");
        return false;
    }
    state_.SelectedURL = url;
    state_.customURL = url;
    serverUrlCounter_ = 0;
    modified_ = true;
    LogOkOr(url);
    LogSeparator();
    return true;
}

bool CUrlSelector::AcceptCustomURL() {
    if (!initialized_ || state_.customURL.empty())
        return false;
    LogSeparator();
    Log("Accepting custom server URL... ", false);
    // A URL that is already listed is not added twice; the pending custom URL is simply dropped.
    if (Contains(face_.LoginURLs, state_.customURL)) {
        state_.customURL.clear();
        Log("URL already exist");
        return false;
    }
    face_.LoginURLs.push_back(state_.customURL);
    state_.SelectedURL = state_.customURL;
    // Counting the accepted URL as tried once makes the next selection move to the entry after it,
    // wrapping to the first entry, instead of retrying it.
    serverUrlCounter_ = 1;
    state_.customURL.clear();
    modified_ = true;
    Log("OK");
    LogSeparator();
    if (debug_)
        DumpToLog("current CUD data");
    return true;
}

void CUrlSelector::DropCustomURL() {
    if (!initialized_ || state_.customURL.empty())
        return;
    // Removing a listed custom URL shortens the pass, so one try is taken off the counter to keep
    // it within the new size.
    auto found = std::find(face_.LoginURLs.begin(), face_.LoginURLs.end(), state_.customURL);
    if (found != face_.LoginURLs.end()) {
        face_.LoginURLs.erase(found);
        if (serverUrlCounter_ > 0)
            --serverUrlCounter_;
        modified_ = true;
    }
    // Dropping the selected custom URL clears the selection and restarts the pass, so the next
    // selection begins at the first list entry.
    if (state_.SelectedURL == state_.customURL) {
        serverUrlCounter_ = 0;
        state_.SelectedURL.clear();
        modified_ = true;
    }
    state_.customURL.clear();
}
