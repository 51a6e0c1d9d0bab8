#pragma once
// What the downloader tells its owner. Every call arrives on the owner's (user-interface) thread;
// a data buffer is valid during the call only. The order of the operations is fixed: the owner and
// the downloader are built against this exact table.
#include <cstdint>
#include <string>

class CBuffer;

class IDownloaderNotify {
public:
    virtual ~IDownloaderNotify() = default;
    // 1: the server-list (CUD) document arrived.
    virtual bool fireCudReceived(CBuffer& data) = 0;
    // 2: bytes of the operating-system update package so far, and its size (-1: not announced).
    virtual bool fireKbProgress(int64_t received, int64_t total) = 0;
    // 3: the whole operating-system update package.
    virtual bool fireKbReceived(CBuffer& data) = 0;
    // 4: the license text document.
    virtual bool fireLicenseReceived(CBuffer& data) = 0;
    // 5: the update manifest (archived or plain, as the server sent it).
    virtual bool fireUpdateXmlReceived(CBuffer& data) = 0;
    // 6: the bytes of a file part; `error` is set when the download broke off after them.
    virtual bool fireFilePartReceived(CBuffer& data, bool error) = 0;
    // 7: a new launcher executable.
    virtual bool fireLauncherReceived(CBuffer& data) = 0;
    // 8: more bytes of the running file download; `continuing` while it goes on.
    virtual bool fireDownloadProgress(uint32_t bytes, bool continuing) = 0;
    // 9: the server asked to end.
    virtual bool fireEndRequest() = 0;
    // 10: a download failed: its kind, the transport's error code, the HTTP status and, for 502
    // and 503 answers, the body text.
    virtual bool fireNetError(uint32_t kind, uint32_t error, uint32_t status,
                              const std::string& text) = 0;
};
