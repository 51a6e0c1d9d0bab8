#pragma once
// The client update data (CUD): the server URLs and data-update URLs the launcher knows, assembled
// from the configuration, the SERVER_URL placeholder and "CUD.dat", merged with documents
// received from data-update URLs, saved enciphered, and the choice of the server URL to use.
#include <cstdint>
#include <string>
#include <vector>

#include "common/buffer.h"
#include "launcher/urls/cud_data.h"

namespace tinyxml2 {
class XMLElement;
}

// Log callback: one piece of a log line; lineEnd ends the line.
using CudLogFunction = void (*)(void* context, const char* text, bool lineEnd);

class CUrlSelector {
public:
    // keyHex: the cipher key of "CUD.dat" as 32 hexadecimal digits; empty means no key (the file
    // is then written in plain form).
    explicit CUrlSelector(std::string keyHex = kDefaultCudKeyHex);
    virtual ~CUrlSelector();
    CUrlSelector(const CUrlSelector&) = delete;
    CUrlSelector& operator=(const CUrlSelector&) = delete;

    void SetLogFunction(CudLogFunction function, void* context);
    void SetLogging(bool logging) { logging_ = logging; }
    void SetKey(std::string keyHex) { keyHex_ = std::move(keyHex); }

    // predefined: the ClientUpdateData element of the configuration, or null. serverUrls: the
    // SERVER_URL placeholder's list (may be empty). filePath: "CUD.dat" (native path) or empty.
    bool Init(const tinyxml2::XMLElement* predefined, const std::vector<std::string>& serverUrls,
              const std::wstring& filePath, bool debug);
    // Writes "CUD.dat" (atomically: a failed write keeps the old file). With mergeRtd, the RTD
    // values that another program may have written into the file meanwhile are taken over first.
    bool SaveFile(bool mergeRtd);
    // A CUD document received from a data-update URL; true when the server lists changed.
    bool MergeReceivedData(const char* text);
    void DumpToLog(const char* title);
    bool ToXml(std::string& out) const;

    // Selection (round-robin over the lists, custom URL typed by the user).
    bool SelectServerURL();
    bool SelectUpdateURL();
    bool SetCustomURL(const std::string& url);
    bool AcceptCustomURL();
    void DropCustomURL();
    static bool SelectRoundRobin(const std::vector<std::string>& list, std::string& selected,
                                 int32_t& counter);

    // Enciphering of the file's content with the configured key.
    bool Encipher(const uint8_t* data, uint32_t length, CBuffer& out) const;
    bool Decipher(const uint8_t* data, uint32_t length, CBuffer& out) const;
    // Applies the replacement rules to both lists of a face; returns the number of entries handled.
    int32_t ApplyReplacements(CUDFace& face) const;
    // Copies the source's lists into the target when they differ (same id only).
    static bool MergeFace(CUDFace& target, const CUDFace& source);
    // Reads "CUD.dat" into a face (matched by this CUD's face id) and/or a state record.
    bool LoadFile(const std::wstring& path, CUDFace* face, CUDState* state);

    const std::string& GetFaceId() const { return face_.id; }
    bool GetAskLoginURL() const { return face_.askLoginURL; }
    const std::vector<std::string>& GetLoginURLs() const { return face_.LoginURLs; }
    const std::vector<std::string>& GetDataUpdateURLs() const { return face_.DataUpdateURLs; }
    const std::string& GetSelectedURL() const { return state_.SelectedURL; }
    const std::string& GetSelectedUpdateURL() const { return state_.selectedUpdateURL; }
    const std::string& GetCustomURL() const { return state_.customURL; }
    const CUDState& GetState() const { return state_; }
    int32_t GetServerUrlCounter() const { return serverUrlCounter_; }
    int32_t GetUpdateUrlCounter() const { return updateUrlCounter_; }
    bool IsInitialized() const { return initialized_; }
    bool IsModified() const { return modified_; }

private:
    void Log(const std::string& text, bool lineEnd = true) const;
    void LogSeparator() const;
    // Debug mode shows URLs; anything else stays "OK".
    void LogOkOr(const std::string& debugText) const;

    CUDFace face_;
    CUDState state_;
    int32_t serverUrlCounter_ = 0;
    int32_t updateUrlCounter_ = 0;
    std::wstring filePath_;
    std::string keyHex_;
    bool initialized_ = false;
    bool debug_ = false;
    bool modified_ = false;
    bool logging_ = true;
    void* logContext_ = nullptr;
    CudLogFunction logFunction_ = nullptr;
};

// "CUD.dat" inside the install folder (the bare name when the folder is empty).
std::wstring CudFilePath(const std::wstring& installFolder);

// A URL with any "user:password@" part masked, so that logs never carry credentials.
std::string MaskUrlCredentials(const std::string& text);
