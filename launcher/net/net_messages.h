#pragma once
// Messages of the transport window and the records they carry.
#include <cstdint>
#include <string>

namespace NetEx {

enum eNetMsg : uint32_t {
    eNetMsg_SetLogOptions = 1024,
    eNetMsg_GetStats = 1025,
    eNetMsg_RemoveClient = 1026,
    eNetMsg_Open = 1027,
    eNetMsg_Close = 1028,
    eNetMsg_SetLogSettings = 1029,
    eNetMsg_AddContext = 1030,
    eNetMsg_ModifyContext = 1031,
    eNetMsg_RemoveContext = 1032,
    eNetMsg_SendRequest = 1033,
    eNetMsg_CancelRequest = 1034,
};

// Access types of the open settings.
enum eNetAccess : uint32_t {
    // The user's proxy settings: the standard proxy environment variables.
    eNetAccess_Preconfigured = 0,
    eNetAccess_Direct = 1,
    eNetAccess_Proxy = 3,
};

// lParam of eNetMsg_Open; owned by the caller.
struct COpenSettings {
    std::string userAgent;
    uint32_t accessType = eNetAccess_Preconfigured;
    std::string proxy;
    std::string proxyBypass;
    // Certificate authorities a distributor trusts in addition to the system's store.
    std::string extraCaFile;
    // Ask for compressed answers and hand them on decoded.
    bool decodeContent = true;
    // Longest silence and connect time of transfers whose context and request give none.
    uint32_t defaultTimeoutMs = 0;
};

// Answer to eNetMsg_GetStats (32 bytes); the client owns it.
struct CNetStats {
    uint64_t sent = 0;
    uint64_t received = 0;
    uint8_t reserved[16] = {};
};

enum eNetErrorKind : uint32_t {
    eNetErrorKind_NotOpen = 1,
    eNetErrorKind_AddContext = 2,
    eNetErrorKind_NotFound = 3,
};

constexpr uint32_t kNoRequestId = 0x80000000u;

// A failed context or request operation (20 bytes); the client owns it.
struct CNetError {
    uint32_t kind = 0;
    uint32_t code = 0;
    uint32_t reserved = 0;
    uint32_t contextId = 0;
    uint32_t requestId = kNoRequestId;
};

// lParam of eNetMsg_CancelRequest; the transport frees it.
struct CCancelPair {
    uint32_t contextId = 0;
    uint32_t requestId = 0;
};

}  // namespace NetEx

namespace NetEx {

// lParam of eNetMsg_SetLogSettings: switches the contexts' network logs on.
struct CNetLogSettings {
    bool enabled = false;
    bool flush = false;
    // Folder of the log files, ending in a separator.
    std::string folder;
    // Cipher key; empty for plain files.
    std::string key;
    int32_t bufferSize = 4096;
    int32_t largestBlock = 4096;
};

}  // namespace NetEx
