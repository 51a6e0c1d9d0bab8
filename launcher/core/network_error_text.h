#pragma once
// The texts of a failed request: the box text composed from the language strings (with the
// server's maintenance page read when it sent one), and the one line a run without a window
// prints, which says what failed, where, and why in words.
#include <cstdint>
#include <string>

#include "launcher/net/maintenance_answer.h"

struct NetworkErrorStrings {
    std::wstring networkError;        // "Network error"
    std::wstring httpStatus;          // "HTTP status code"
    std::wstring systemErrorCode;     // "System error code"
    std::wstring systemDescription;   // "System error description"
    std::wstring systemUpdateFailed;  // heading of the operating-system update request
    std::wstring unavailableTitle;    // "Service Temporarily Unavailable"
    std::wstring unavailableText;     // the maintenance text without a page of the server's
    std::wstring workingOnIt;         // "We are working to bring the site back"
};

struct FailedRequest {
    bool systemUpdate = false;  // the operating-system update request
    uint32_t status = 0;        // HTTP status, 0 without an answer
    uint32_t error = 0;         // system or transport error, 0 without one
    std::string systemText;     // the system's description of `error` ("" when it has none)
    std::string body;           // the answer (502 and 503 only), or a text of the launcher's own
    std::string url;            // what was fetched, without credentials ("" when unknown)
};

// What the server's maintenance page says for `languageId`: the title and the text (with the time
// it names, formatted by `formatTime`); the language strings when the page cannot be read.
struct MaintenanceText {
    std::string title;
    std::string text;
};
MaintenanceText ComposeMaintenanceText(const NetworkErrorStrings& strings, const std::string& body,
                                       const std::string& languageId,
                                       const NetEx::MaintenanceTimeFormatter& formatTime,
                                       int64_t nowMs);

// The box text: the heading (the network error, or the launcher's own text), the status and the
// error code, and the system's description when there is one; for 502 and 503 the maintenance
// text instead.
std::wstring ComposeNetworkErrorText(const NetworkErrorStrings& strings,
                                     const FailedRequest& request, const std::string& languageId,
                                     const NetEx::MaintenanceTimeFormatter& formatTime,
                                     int64_t nowMs);

// "cannot connect to 127.0.0.1:8080 (a connection with the server could not be established)
// while fetching http://127.0.0.1:8080/game/update.rxml"; a maintenance page adds its words.
std::string DescribeFailedRequest(const NetworkErrorStrings& strings, const FailedRequest& request,
                                  const std::string& languageId,
                                  const NetEx::MaintenanceTimeFormatter& formatTime, int64_t nowMs);
