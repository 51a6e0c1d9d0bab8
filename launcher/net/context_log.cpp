#include "launcher/net/context_log.h"

#include <algorithm>
#include <cerrno>
#include <regex>

#include "launcher/net/context_httx.h"
#include "platform/http_engine.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace NetEx {

namespace {

constexpr uint32_t kErrorAlreadyExists = 183;

const char* MethodName(uint32_t method) {
    static const char* const kNames[] = {"GET", "POST", "DELETE", "HEAD"};
    return method < 4 ? kNames[method] : "GET";
}

std::string Text(const CBuffer& buffer) {
    std::string text;
    buffer.ToString(text);
    // Header blocks end in two zero bytes that are no text.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

bool StartsWithNoCase(const std::string& line, const std::string& name) {
    return plat::EqualsNoCase(line.substr(0, name.size()), name);
}

bool IsSecretHeader(const std::string& line) {
    static const char* const kNames[] = {
        "cookie:", "set-cookie:", "authorization:", "proxy-authorization:"};
    for (const char* name : kNames) {
        if (StartsWithNoCase(line, name))
            return true;
    }
    return false;
}

std::string MaskedBody(const CRequestHttx& request, const CBuffer& buffer) {
    std::string body = Text(buffer);
    const std::string& pattern = request.GetLogMaskPattern();
    if (pattern.empty())
        return body;
    try {
        return std::regex_replace(body, std::regex(pattern), request.GetLogMaskReplacement());
    } catch (const std::regex_error&) {
        return "(body not shown: the mask pattern is not valid)";
    }
}

CCypherLog* LogOf(CContextHttx& context) {
    return context.GetLog();
}

void WritePathAndId(CCypherLog& log, CRequestHttx& request) {
    log.WriteLabel("Path: ", request.GetUrl().GetObjectName());
    log.WriteLabel("Id:   ", std::to_string(request.GetRequestId()));
}

}  // namespace

std::string LogFileNameOf(const std::string& fullName) {
    std::string name = fullName;
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x1F || byte >= 0x80 || std::string("\"/:<>\\|").find(c) != std::string::npos)
            c = '-';
    }
    return name;
}

uint32_t OpenContextLog(const CNetLogSettings& settings, int64_t correctionMs, int32_t biasSeconds,
                        CContextHttx& context) {
    if (!settings.enabled)
        return 0;
    if (context.GetLog())
        return kErrorAlreadyExists;
    auto log = std::make_unique<CCypherLog>();
    log->SetLargestBlock(static_cast<uint32_t>(std::max(settings.largestBlock, 0)));
    log->SetFlush(settings.flush);
    log->SetTimeCorrection(correctionMs, biasSeconds);
    const std::string path = settings.folder + std::to_string(plat::OwnProcessId()) + "." +
                             LogFileNameOf(context.GetName()) + ".log";
    errno = 0;
    if (!log->OpenEnciphered(path, reinterpret_cast<const uint8_t*>(settings.key.data()),
                             static_cast<uint32_t>(settings.key.size()),
                             static_cast<uint32_t>(std::max(settings.bufferSize, 64))))
        return errno != 0 ? static_cast<uint32_t>(errno) : plat::kHttpErrorInternal;
    const int32_t size = log->FileSize();
    if (size == 0 || size == 8)
        log->Write("\xEF\xBB\xBF", 3);
    context.SetLog(std::move(log));
    return 0;
}

std::string UrlForLog(const std::string& text) {
    CUrlComponents url;
    std::string out;
    if (url.SetUrl(text)) {
        out = url.GetUrlForLog();
    } else {
        out = text;
        const size_t scheme = out.find("://");
        const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
        const size_t end = std::min(out.find_first_of("/?#", start), out.size());
        const size_t at = out.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string::npos && at >= start && at < end)
            out.erase(start, at + 1 - start);
    }
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return out;
}

std::string MaskSecretHeaders(const std::string& headers) {
    std::string out;
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find('\n', start);
        end = end == std::string::npos ? headers.size() : end + 1;
        std::string line = headers.substr(start, end - start);
        if (IsSecretHeader(line)) {
            const size_t colon = line.find(':');
            const bool crlf = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
            line = line.substr(0, colon + 1) + " ***" + (crlf ? "\r\n" : "\n");
        } else if (StartsWithNoCase(line, "location:")) {
            const size_t kept = line.find_last_not_of("\r\n") + 1;
            const std::string ending = line.substr(kept);
            std::string value = line.substr(9, kept - 9);
            value.erase(0, value.find_first_not_of(" \t"));
            line = line.substr(0, 9) + " " + UrlForLog(value) + ending;
        }
        out += line;
        start = end;
    }
    return out;
}

const char* ErrorText(uint32_t code) {
    switch (code) {
        case plat::kHttpErrorOutOfMemory:
            return "Not enough memory is available to process this command.";
        case 122:
            return "The data area passed to a system call is too small.";
        case 223:
            return "The answer is larger than the launcher accepts for it.";
        case plat::kHttpErrorTimeout:
            return "The operation timed out";
        case plat::kHttpErrorInternal:
            return "An internal error occurred.";
        case plat::kHttpErrorInvalidUrl:
            return "The URL is invalid.";
        case plat::kHttpErrorUnrecognizedScheme:
            return "The URL scheme could not be recognized or is not supported.";
        case plat::kHttpErrorNameNotResolved:
            return "The server name or address could not be resolved";
        case plat::kHttpErrorCancelled:
            return "The operation was canceled";
        case plat::kHttpErrorCannotConnect:
            return "A connection with the server could not be established";
        case plat::kHttpErrorConnectionReset:
            return "The connection with the server was reset";
        case plat::kHttpErrorCertDateInvalid:
            return "The certificate date is invalid or has expired";
        case plat::kHttpErrorCertNameInvalid:
            return "The certificate's host name does not match the server";
        case plat::kHttpErrorInvalidCertAuthority:
            return "The certificate authority is invalid or incorrect";
        case plat::kHttpErrorInvalidServerResponse:
            return "The server returned an invalid or unrecognized response";
        case plat::kHttpErrorSecurityChannel:
            return "A security channel error occurred";
        case plat::kHttpErrorDecodingFailed:
            return "The content of the answer could not be decoded";
        default:
            return nullptr;
    }
}

std::string ErrorLabel(uint32_t code) {
    const char* label = code >= 10000 && code <= 11999   ? "Winsock error"
                        : code >= 12000 && code <= 12174 ? "WinInet error"
                                                         : "Error";
    return std::string(label) + " " + std::to_string(code) + ":";
}

void LogCreatingContext(CContextHttx& context) {
    CCypherLog* log = LogOf(context);
    if (!log)
        return;
    log->WriteTitle("Creating context");
    log->WriteLabel("Url:  ", context.GetUrl().GetUrlForLog());
    log->WriteLabel("Id:   ", std::to_string(context.GetId()));
    log->WriteLabel("Args: ", context.GetUrl().GetArgText());
    log->WriteLabel("T/o:  ", std::to_string(context.GetTimeout()));
    log->WriteLabel("BGS:  ", std::to_string(context.GetBufferGrowSize()));
    log->EndEntry();
}

void LogModifyingContext(CContextHttx& context) {
    CCypherLog* log = LogOf(context);
    if (!log)
        return;
    log->WriteTitle("Modifying context");
    log->WriteLabel("Args: ", context.GetUrl().GetArgText());
    log->WriteLabel("T/o:  ", std::to_string(context.GetTimeout()));
    log->WriteLabel("BGS:  ", std::to_string(context.GetBufferGrowSize()));
    log->EndEntry();
}

void LogDestroyingContext(CContextHttx& context) {
    if (CCypherLog* log = LogOf(context)) {
        log->WriteTitle("Destroying context");
        log->EndEntry();
    }
}

void LogSendingRequest(CContextHttx& context, CRequestHttx& request) {
    CCypherLog* log = LogOf(context);
    if (!log)
        return;
    log->WriteTitle("Sending request >>>");
    log->WriteLabel("Path: ", request.GetUrl().GetObjectName());
    log->WriteLabel("Type: ", MethodName(request.GetMethod()));
    log->WriteLabel("Id:   ", std::to_string(request.GetRequestId()));
    // Cookies held for the URL are never written: they are secrets.
    if (request.GetHeaders().GetLength() != 0) {
        log->WriteText("Header:");
        const std::string headers = MaskSecretHeaders(Text(request.GetHeaders()));
        log->Write(headers.data(), static_cast<uint32_t>(headers.size()));
    }
    if (request.GetBody().GetLength() != 0) {
        log->WriteLabel("Size: ", std::to_string(request.GetBody().GetLength()));
        log->WriteText("Data:");
        const std::string body = MaskedBody(request, request.GetBody());
        log->Write(body.data(), static_cast<uint32_t>(body.size()));
        log->WriteText("");
    }
    log->EndEntry();
}

void LogRequestProgress(CContextHttx& context, CRequestHttx& request) {
    if (CCypherLog* log = LogOf(context)) {
        log->WriteTitle("Request progress");
        WritePathAndId(*log, request);
        log->WriteLabel("Size: ", std::to_string(request.GetReceivedDelta()));
        log->EndEntry();
    }
}

void LogRequestRedirected(CContextHttx& context, CRequestHttx& request) {
    if (CCypherLog* log = LogOf(context)) {
        log->WriteTitle("Request redirected");
        log->WriteLabel("Url:  ", UrlForLog(Text(request.GetLocation())));
        log->WriteLabel("Id:   ", std::to_string(request.GetRequestId()));
        log->EndEntry();
    }
}

void LogRequestReceived(CContextHttx& context, CRequestHttx& request) {
    CCypherLog* log = LogOf(context);
    if (!log)
        return;
    log->WriteTitle("Request data received <<<");
    WritePathAndId(*log, request);
    log->WriteLabel("Httx: ", std::to_string(request.GetStatusCode()));
    if (request.GetRawResponseHeaders().GetLength() != 0) {
        log->WriteText("Header:");
        const std::string headers = MaskSecretHeaders(Text(request.GetRawResponseHeaders()));
        log->Write(headers.data(), static_cast<uint32_t>(headers.size()));
    }
    // A body handed on in pieces (a file part on its way to disk) keeps only its last piece: the
    // size is that of the whole body received.
    const uint64_t received =
        std::max<uint64_t>(request.GetBodyBytesReceived(), request.GetResponse().GetLength());
    if (received != 0)
        log->WriteLabel("Size: ", std::to_string(received));
    if (request.GetResponse().GetLength() != 0) {
        log->WriteText("Data:");
        const std::string body = MaskedBody(request, request.GetResponse());
        log->Write(body.data(), static_cast<uint32_t>(body.size()));
        log->WriteText("");
    }
    log->EndEntry();
}

void LogCancelingRequest(CContextHttx& context, CRequestHttx& request) {
    if (CCypherLog* log = LogOf(context)) {
        log->WriteTitle("Canceling request");
        WritePathAndId(*log, request);
        log->EndEntry();
    }
}

void LogError(CContextHttx& context, uint32_t code) {
    CCypherLog* log = LogOf(context);
    if (!log || code == 0)
        return;
    if (code == 0xFFFFFFFFu) {
        log->WriteText("Failed");
    } else {
        log->WriteText(ErrorLabel(code));
        if (const char* text = ErrorText(code))
            log->WriteText(text);
    }
    log->EndEntry();
}

}  // namespace NetEx
