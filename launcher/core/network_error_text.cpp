/*
 * Turns a failed network request into text: a dialog message built from translated strings, and a
 * one-line English description. Statuses 502 and 503 count as maintenance. Their body is parsed as
 * a maintenance answer with a localized title, text and optional time, and the fixed unavailable
 * texts stand in when it cannot be parsed. Other failures are described by the server as
 * host:port, the system error code and its text, or the HTTP status with its reason phrase.
 */
#include "launcher/core/network_error_text.h"

#include <cctype>

#include "launcher/net/url_components.h"
#include "platform/http_engine.h"
#include "platform/text/text.h"

namespace {

bool IsMaintenanceStatus(uint32_t status) {
    return status == 502 || status == 503;
}

std::wstring Number(uint32_t value) {
    return std::to_wstring(value);
}

// Reason phrases for the statuses named here; any other status is shown by its number alone.
const char* ReasonPhrase(uint32_t status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return nullptr;
    }
}

// The system's sentence as a clause inside a line: first letter small, no final full stop.
std::string AsClause(std::string text) {
    // Example: "The operation timed out.\r\n" becomes "the operation timed out". "HTTP error."
    // keeps its capital because the second letter is also upper case, so an acronym is not broken.
    while (!text.empty() &&
           (text.back() == '.' || text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
        (text.size() < 2 || !std::isupper(static_cast<unsigned char>(text[1]))))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// "host:port" of the URL, or the URL itself when it has no host.
std::string ServerOf(const std::string& url) {
    NetEx::CUrlComponents parts;
    // A URL that cannot be parsed is shown whole; an empty one becomes "the server".
    if (url.empty() || !parts.SetUrl(url) || parts.GetHost().empty())
        return url.empty() ? std::string("the server") : url;
    return parts.GetHost() + ":" + std::to_string(parts.GetPort());
}

std::string WhatFailed(const FailedRequest& request) {
    const std::string server = ServerOf(request.url);
    // A transport error wins over the status; only kHttpErrorNone falls through to the status and
    // the body.
    switch (request.error) {
        case plat::kHttpErrorNone:
            break;
        case plat::kHttpErrorCannotConnect:
            return "cannot connect to " + server;
        case plat::kHttpErrorNameNotResolved:
            return "cannot find the server " + server;
        case plat::kHttpErrorTimeout:
            return "no answer in time from " + server;
        case plat::kHttpErrorConnectionReset:
            return "the connection to " + server + " broke off";
        case plat::kHttpErrorCertDateInvalid:
        case plat::kHttpErrorCertNameInvalid:
        case plat::kHttpErrorInvalidCertAuthority:
        case plat::kHttpErrorSecurityChannel:
            return "the secure connection to " + server + " is not trusted";
        case plat::kHttpErrorInvalidServerResponse:
        case plat::kHttpErrorDecodingFailed:
            return "the answer of " + server + " is not usable";
        default:
            return "the request to " + server + " failed";
    }
    if (request.status != 0) {
        const char* phrase = ReasonPhrase(request.status);
        return server + " answered with HTTP status " + std::to_string(request.status) +
               (phrase ? std::string(" (") + phrase + ")" : std::string());
    }
    // With neither a transport error nor a status, the server's body, if any, serves as the
    // description.
    return request.body.empty() ? "the request to " + server + " failed" : request.body;
}

}  // namespace

MaintenanceText ComposeMaintenanceText(const NetworkErrorStrings& strings, const std::string& body,
                                       const std::string& languageId,
                                       const NetEx::MaintenanceTimeFormatter& formatTime,
                                       int64_t nowMs) {
    MaintenanceText out;
    bool hasTime = false;
    // hasTime tells whether the answer named a time. Without one, the working-on-it line is added,
    // and this also happens after the fallback texts.
    if (!NetEx::ParseHttx503Answer(body, languageId, out.title, out.text, hasTime, formatTime,
                                   nowMs)) {
        out.title = plat::ToUtf8(strings.unavailableTitle);
        out.text = plat::ToUtf8(strings.unavailableText);
        hasTime = false;
    }
    if (!hasTime)
        out.text += "\n\n" + plat::ToUtf8(strings.workingOnIt);
    return out;
}

std::wstring ComposeNetworkErrorText(const NetworkErrorStrings& strings,
                                     const FailedRequest& request, const std::string& languageId,
                                     const NetEx::MaintenanceTimeFormatter& formatTime,
                                     int64_t nowMs) {
    if (IsMaintenanceStatus(request.status))
        return plat::FromUtf8(
            ComposeMaintenanceText(strings, request.body, languageId, formatTime, nowMs).text);
    // Example: status 404 with error 0 gives the heading, then the HTTP status label with 404 and
    // the system error code label with 0, each on its own line.
    const std::wstring codes = L"\n" + strings.httpStatus + L": " + Number(request.status) + L"\n" +
                               strings.systemErrorCode + L": " + Number(request.error);
    // A system error with its own text is shown below the codes under the generic heading; the
    // body and systemUpdate are then not used.
    if (request.error != 0 && !request.systemText.empty())
        return strings.networkError + codes + L"\n \n" + strings.systemDescription + L":\n" +
               plat::FromUtf8(request.systemText);
    std::wstring heading = strings.networkError;
    // Otherwise the system-update heading wins over the body, and the body wins over the generic
    // heading.
    if (request.systemUpdate)
        heading = strings.systemUpdateFailed;
    else if (!request.body.empty())
        heading = plat::FromUtf8(request.body);
    return heading + codes;
}

std::string DescribeFailedRequest(const NetworkErrorStrings& strings, const FailedRequest& request,
                                  const std::string& languageId,
                                  const NetEx::MaintenanceTimeFormatter& formatTime,
                                  int64_t nowMs) {
    std::string line = WhatFailed(request);
    // Example: a timeout without system text reads "no answer in time from host:port (system error
    // <code>) while fetching <url>".
    if (request.error != 0)
        line += " (" +
                (request.systemText.empty() ? "system error " + std::to_string(request.error)
                                            : AsClause(request.systemText)) +
                ")";
    if (!request.url.empty())
        line += " while fetching " + request.url;
    // A maintenance page appends its title and text after a colon, whatever the failure part
    // already said.
    if (IsMaintenanceStatus(request.status)) {
        const MaintenanceText page =
            ComposeMaintenanceText(strings, request.body, languageId, formatTime, nowMs);
        line += ": " + page.title + ": " + page.text;
    }
    return line;
}
