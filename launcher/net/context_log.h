#pragma once
// What the transport writes into a context's network log. Nothing is written when the context has
// no log. Secrets never reach the log: URLs lose their user and password, and the values of
// cookie and authorization headers are replaced.
#include <cstdint>
#include <memory>
#include <string>

#include "launcher/net/cypher_log.h"
#include "launcher/net/net_messages.h"

namespace NetEx {

class CContextHttx;
class CRequestHttx;

// The context's full name with every byte that cannot be in a file name replaced by "-".
std::string LogFileNameOf(const std::string& fullName);
// Opens the context's log in the settings' folder as "PID.NAME.log". Returns 0, or the error
// number: 183 when the context has one already, the system's error when the file cannot be opened.
uint32_t OpenContextLog(const CNetLogSettings& settings, int64_t correctionMs, int32_t biasSeconds,
                        CContextHttx& context);

// Header text with the values of Cookie, Set-Cookie, Authorization and Proxy-Authorization lines
// replaced by "***", and Location values as UrlForLog gives them.
std::string MaskSecretHeaders(const std::string& headers);
// A URL (as a server wrote it) fit for a log: without user and password, even when it cannot be
// parsed, and with control characters, which would forge log lines, shown as "?".
std::string UrlForLog(const std::string& text);
// The error entry for an error number: "Winsock error", "WinInet error" or "Error" with the text.
std::string ErrorLabel(uint32_t code);
const char* ErrorText(uint32_t code);

void LogCreatingContext(CContextHttx& context);
void LogModifyingContext(CContextHttx& context);
void LogDestroyingContext(CContextHttx& context);
void LogSendingRequest(CContextHttx& context, CRequestHttx& request);
void LogRequestProgress(CContextHttx& context, CRequestHttx& request);
void LogRequestRedirected(CContextHttx& context, CRequestHttx& request);
void LogRequestReceived(CContextHttx& context, CRequestHttx& request);
void LogCancelingRequest(CContextHttx& context, CRequestHttx& request);
void LogError(CContextHttx& context, uint32_t code);

}  // namespace NetEx
