/*
 * Runs HTTP downloads of several kinds (server list, system package, license, manifest, file part,
 * affiliate) through one transport context at a time and hands their results to notify_. Each
 * Download method calls Begin, opens a context for its server, builds a request with NewRequest
 * and hands it to Send; currentKind_ names the one download in progress. The network callbacks
 * OnRequestProgress, OnRequestComplete and OnNetError only update atomics and the posted_ set, and
 * post messages to logicWindow_. HandleProgress drains the counted bytes, and
 * HandleRequestComplete takes the request a done message carries, then reports results, redirects
 * and errors. A completion or error that cannot be posted waits in lostKind_ until the next Begin
 * or HandleProgress.
 */
#include "launcher/update/downloader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>

#include "common/log.h"
#include "launcher/core/private_messages.h"
#include "launcher/net/httx_transport.h"
#include "launcher/net/response_head.h"
#include "launcher/net/url_reference.h"
#include "launcher/update/downloader_notify.h"
#include "launcher/update/error_answer_guard.h"
#include "launcher/update/range_guard.h"
#include "platform/http_engine.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "platform/time/clock.h"
#include "window_system/message.h"

using NetEx::CRequestHttx;

namespace {

// Sent with every request NewRequest builds.
constexpr const char* kAcceptHeader = "Accept: application/xml\r\n";
constexpr const char* kAcceptEncodingHeader = "Accept-Encoding: gzip, deflate\r\n";

bool IsKnownKind(uint32_t kind) {
    return kind >= eDownloadKind_Cud && kind <= eDownloadKind_Affiliate;
}

// The ceiling of a kind's answer (file parts go to disk instead).
uint32_t MaxAnswerBytes(uint32_t kind) {
    // Affiliate answers and any unlisted kind take the last ceiling.
    switch (kind) {
        case eDownloadKind_Cud:
            return kMaxServerListAnswerBytes;
        case eDownloadKind_Kb:
            return kMaxSystemPackageAnswerBytes;
        case eDownloadKind_License:
            return kMaxLicenseAnswerBytes;
        case eDownloadKind_UpdateXml:
            return kMaxManifestAnswerBytes;
        default:
            return kMaxAffiliateAnswerBytes;
    }
}

bool IsWebScheme(int32_t scheme) {
    return scheme == NetEx::eUrlScheme_Http || scheme == NetEx::eUrlScheme_Https;
}

std::string Text(const CBuffer& buffer) {
    std::string out;
    buffer.ToString(out);
    return out;
}

}  // namespace

uint32_t MapDownloadKind(uint32_t kind) {
    // Kinds 0 to 6 are reported as themselves, and any other kind as 0.
    static constexpr uint32_t kReported[] = {0, 1, 2, 3, 4, 5, 6};
    return kind < std::size(kReported) ? kReported[kind] : 0;
}

uint32_t ReadDownloadSpeedLimit(const std::wstring& regPath) {
    if (regPath.empty())
        return 0;
    // A missing value reads as 0, as does an empty registry path.
    return plat::RegGetDword(plat::RegRoot::CurrentUser, regPath, kDownloadSpeedLimitValue)
        .value_or(0);
}

CDownloader::CDownloader() = default;

CDownloader::~CDownloader() {
    // Unregister runs first, waiting without a limit. Any request left in posted_ was posted to
    // the window but never taken by HandleRequestComplete, so it is deleted here.
    Unregister(plat::kInfinite);
    std::lock_guard<std::mutex> lock(postedMutex_);
    for (CRequestHttx* request : posted_)
        delete request;
    posted_.clear();
}

void CDownloader::Log(const std::string& line) {
    if (log_)
        log_->WriteLine(line);
}

bool CDownloader::SetServerUrl(const std::string& url) {
    if (url.empty())
        return false;
    // Kept even when the context fails to open, so a later Download call tries it again through
    // OpenContext.
    serverUrl_ = url;
    return OpenContext(url);
}

bool CDownloader::OpenContext(const std::string& url) {
    if (url.empty())
        return false;
    // The context already made for this URL is reused.
    if (url == contextUrl_)
        return true;
    NetEx::CHttxTransport* transport = GetTransport();
    const bool open = transport && transport->IsOpen();
    // The old context is removed only while the transport is open.
    if (!contextUrl_.empty() && open)
        RemoveContext(contextId_);
    // Set before the attempt and cleared on any failure below, so a URL that failed is not taken
    // as open next time.
    contextUrl_ = url;
    std::unique_ptr<NetEx::CContextHttx> context;
    if (transport)
        context = transport->CreateContext();
    if (context) {
        context->Init(contextId_, name_.c_str(), url, timeout_, bufferGrowSize_);
        // A context is added only with an open transport, a web scheme and a non-zero grow size.
        // Otherwise it is destroyed when context leaves scope.
        if (open && IsWebScheme(context->GetUrl().GetScheme()) && bufferGrowSize_ != 0 &&
            AddContext(std::move(context)))
            return true;
    }
    contextUrl_.clear();
    return false;
}

bool CDownloader::Begin(uint32_t kind, bool ready) {
    // Runs before the kind is set: ReportError clears currentKind_, so reporting afterwards would
    // wipe the new download's kind.
    TakeLostCompletion();
    currentKind_ = ready ? kind : eDownloadKind_None;
    return ready;
}

bool CDownloader::NotStarted() {
    currentKind_ = eDownloadKind_None;
    return false;
}

CDownloader::RequestPtr CDownloader::NewRequest(uint32_t kind, const std::string& object,
                                                uint32_t method, int32_t blockSize,
                                                bool wantResponseHeaders) {
    RequestPtr request;
    if (!CreateRequest(request))
        return nullptr;
    request->Setup(contextId_, kind, object, true, method, 0, kOpenFlags, kSecurityFlags, blockSize,
                   false, wantResponseHeaders, nullptr, nullptr);
    // Every request carries the downloader's speed limit and minimum receive rate.
    request->SetReceiveSpeedLimit(speedLimit_);
    request->SetMinimumReceiveRate(minRate_, rateWindowMs_);
    request->AddHeaders(kAcceptHeader);
    // File parts are bounded by their range instead.
    if (kind != eDownloadKind_FilePart)
        InstallErrorAnswerGuard(*request, MaxAnswerBytes(kind));
    return request;
}

bool CDownloader::Send(RequestPtr request) {
    if (request) {
        NetEx::CUrlComponents server;
        // The shown URL is the context's URL without its arguments, in its log form, followed by
        // the request's path. It is built before the request is moved into SendRequest.
        server.SetUrl(contextUrl_);
        server.SetArgs(std::string());
        requestShownUrl_ = server.GetUrlForLog() + request->GetUrl().GetPath();
    }
    if (request && SendRequest(std::move(request)))
        return true;
    return NotStarted();
}

bool CDownloader::DownloadCUDFile(const std::string& url) {
    Log("CDownloader::DownloadCUDFile");
    if (!Begin(eDownloadKind_Cud, notify_ && !url.empty()))
        return false;
    NetEx::CUrlComponents parts;
    if (!parts.SetUrl(url))
        return NotStarted();
    // Replaces serverUrl_, so later license, manifest and part requests go to this list's server.
    serverUrl_ = parts.GetServerUrl();
    if (!OpenContext(serverUrl_))
        return NotStarted();
    return Send(
        NewRequest(eDownloadKind_Cud, parts.GetObjectName(), NetEx::eRequestMethod_Get, 0, false));
}

bool CDownloader::DownloadKB(const std::string& url) {
    if (!notify_ || url.empty())
        return false;
    // Works in two passes. With packageSize_ at 0, a HEAD request asks for the size;
    // HandlePackageSize then sets it (or -1 for unknown) and calls this again for the GET.
    const bool sizeUnknown = packageSize_ == 0;
    NetEx::CUrlComponents parts;
    const bool parsed = parts.SetUrl(url);
    // Never a user name or password in the log.
    if (sizeUnknown)
        Log("CDownloader::DownloadKB: " + (parsed ? parts.GetUrlForLog() : std::string()));
    // Begin cannot fail here, since the checks above already passed; it still reports a lost
    // completion and sets the kind.
    Begin(eDownloadKind_Kb, true);
    if (!parsed)
        return NotStarted();
    serverUrl_ = parts.GetServerUrl();
    if (!OpenContext(serverUrl_))
        return NotStarted();
    return Send(NewRequest(eDownloadKind_Kb, parts.GetObjectName(),
                           sizeUnknown ? NetEx::eRequestMethod_Head : NetEx::eRequestMethod_Get,
                           kKbBlockSize, true));
}

bool CDownloader::DownloadLicense(const std::string& path) {
    Log("CDownloader::DownloadLicense: " + path);
    if (!Begin(eDownloadKind_License, notify_ && !path.empty() && OpenContext(serverUrl_)))
        return false;
    RequestPtr request =
        NewRequest(eDownloadKind_License, path, NetEx::eRequestMethod_Get, 0, false);
    if (request) {
        request->AddHeaders(kAcceptEncodingHeader);
        if (!language_.empty())
            request->GetUrl().SetArg("LANG", language_.c_str());
    }
    return Send(std::move(request));
}

bool CDownloader::DownloadUpdateXml(const std::string& path) {
    const std::string title = "CDownloader::DownloadUpdateXml: ";
    Log("");
    if (!Begin(eDownloadKind_UpdateXml, notify_ && !path.empty() && OpenContext(serverUrl_))) {
        Log(title + path);
        return false;
    }
    RequestPtr request =
        NewRequest(eDownloadKind_UpdateXml, path, NetEx::eRequestMethod_Get, 0, false);
    if (!request)
        return Send(nullptr);
    // A fresh query string on every request, so that no cache between us and the server answers.
    // Two requests within one millisecond still differ.
    lastManifestStamp_ = std::max(plat::SystemTimeMs(), lastManifestStamp_ + 1);
    request->GetUrl().SetArg(std::to_string(lastManifestStamp_), nullptr);
    Log(title + request->GetUrl().GetObjectName());
    return Send(std::move(request));
}

bool CDownloader::DownloadUpdate(const std::string& path, uint32_t offset, uint32_t length,
                                 PartSink sink) {
    const std::string title = "CDownloader::DownloadUpdate: ";
    Log("");
    if (!Begin(eDownloadKind_FilePart, notify_ && !path.empty() && OpenContext(serverUrl_))) {
        Log(title + path);
        return false;
    }
    RequestPtr request =
        NewRequest(eDownloadKind_FilePart, path, NetEx::eRequestMethod_Get, -1, true);
    if (!request)
        return Send(nullptr);
    request->AddRangeHeader(offset, length);
    if (!versionTag_.empty())
        request->GetUrl().SetArg(versionTag_, nullptr);
    // Kept so that FollowRedirect can put the same range guard on a redirected request.
    partOffset_ = offset;
    partLength_ = length;
    partSink_ = std::move(sink);
    InstallRangeGuard(*request, offset, length, partSink_);
    char line[64];
    std::snprintf(line, sizeof line, " (begin: %d, length: %d)", static_cast<int>(offset),
                  static_cast<int>(length));
    Log(title + request->GetUrl().GetObjectName() + line);
    return Send(std::move(request));
}

void CDownloader::HandleProgress() {
    // Cleared before the bytes are taken: whatever arrives later either joins these or posts anew.
    progressPosted_ = false;
    // If the flag were cleared after this exchange, bytes added in between would find it still
    // set, post nothing and wait for the next progress.
    uint64_t taken = unreportedBytes_.exchange(0);
    // A lost completion is reported here too, as in Begin.
    TakeLostCompletion();
    if (!notify_)
        return;
    // A report's count is 32 bits wide.
    while (taken != 0) {
        // 5,000,000,000 bytes go out as 4,294,967,295 and then 705,032,705.
        const auto bytes = static_cast<uint32_t>(std::min<uint64_t>(taken, UINT32_MAX));
        taken -= bytes;
        // Only file parts and the system package report progress; bytes taken under any other
        // current kind are dropped.
        if (currentKind_ == eDownloadKind_FilePart) {
            meter_.Add(bytes);
            notify_->fireDownloadProgress(bytes, true);
        } else if (currentKind_ == eDownloadKind_Kb) {
            meter_.Add(bytes);
            packageReceived_ += bytes;
            notify_->fireKbProgress(packageReceived_, packageSize_);
        }
    }
}

void CDownloader::ReportError(uint32_t kind, uint32_t error, uint32_t status,
                              const std::string& text) {
    // Cleared before notifying, so the downloader is already idle when the owner reacts.
    currentKind_ = eDownloadKind_None;
    if (notify_)
        notify_->fireNetError(MapDownloadKind(kind), error, status, text);
}

void CDownloader::HandleRequestComplete(CRequestHttx* received) {
    if (received) {
        std::lock_guard<std::mutex> lock(postedMutex_);
        // Only a request still in posted_ is taken; any other pointer is not touched.
        if (posted_.erase(received) == 0)
            return;
    }
    RequestPtr request(received);
    // A null request is the empty done message OnNetError posts. Its kind comes from errorKind_
    // and is reported as status 404, but only while a download is still current.
    if (!request) {
        const uint32_t kind = errorKind_.exchange(eDownloadKind_None);
        if (kind != eDownloadKind_None && currentKind_ != eDownloadKind_None)
            ReportError(kind, 0, 404, {});
        return;
    }
    const uint32_t kind = request->GetRequestId();
    if (!IsKnownKind(kind))
        return;
    const uint32_t status = request->GetStatusCode();
    // A redirect's page cut at its bound still redirects.
    if (request->IsRedirect() && ErrorAnswerWasCut(*request))
        return FollowRedirect(*request);
    // Status 0 with no error counts as success, as do statuses 200 to 399; anything else goes to
    // HandleFailure.
    if (request->GetResultClass() != 0 || request->GetError() != 0 ||
        (status != 0 && (status < 200 || status > 399)))
        return HandleFailure(*request);
    if (status >= 300 && status <= 399)
        return FollowRedirect(*request);
    if (!notify_)
        return;
    switch (kind) {
        case eDownloadKind_Cud:
            notify_->fireCudReceived(request->GetResponse());
            break;
        case eDownloadKind_Kb:
            // The HEAD pass returns without clearing currentKind_, as HandlePackageSize goes on to
            // start the GET.
            if (packageSize_ == 0)
                return HandlePackageSize(*request);
            notify_->fireKbReceived(request->GetResponse());
            break;
        case eDownloadKind_License:
            notify_->fireLicenseReceived(request->GetResponse());
            break;
        case eDownloadKind_UpdateXml:
            notify_->fireUpdateXmlReceived(request->GetResponse());
            break;
        case eDownloadKind_FilePart:
            // A server holding less than the part starts at would be asked for it for ever.
            if (RangeAnswerIsEmpty(*request)) {
                Log("CDownloader: the server sent no byte of the range asked for");
                // The part is handed on with its failure flag set before the error is reported.
                notify_->fireFilePartReceived(request->GetResponse(), true);
                return ReportError(kind, plat::kHttpErrorInvalidServerResponse, status, {});
            }
            notify_->fireFilePartReceived(request->GetResponse(), false);
            break;
        case eDownloadKind_Affiliate:
            notify_->fireEndRequest();
            break;
        default:
            break;
    }
    // Cleared once a result has been delivered.
    currentKind_ = eDownloadKind_None;
}

void CDownloader::HandlePackageSize(CRequestHttx& request) {
    // Read leniently: a CDN's head holds more lines than a strict parser takes.
    std::string head = Text(request.GetRawResponseHeaders());
    // The block ends in two zero bytes that are no text.
    while (!head.empty() && head.back() == '\0')
        head.pop_back();
    const std::optional<uint64_t> length = NetEx::ResponseContentLength(head);
    // A Content-Length of 0, one above 2,147,483,647, or none at all leaves packageSize_ at -1,
    // and the package is then fetched without a known size.
    if (!length || *length == 0 || *length > INT32_MAX) {
        packageSize_ = -1;
        Log("failed to determine file size");
    } else {
        packageSize_ = static_cast<int64_t>(*length);
        Log(std::to_string(packageSize_) + " bytes");
    }
    packageReceived_ = 0;
    notify_->fireKbProgress(0, packageSize_);
    // The GET uses the URL held by the request that was answered.
    if (!DownloadKB(request.GetUrl().GetUrl()))
        ReportError(eDownloadKind_Kb, 0, request.GetStatusCode(), {});
}

void CDownloader::HandleFailure(CRequestHttx& request) {
    const uint32_t kind = request.GetRequestId();
    if (!IsKnownKind(kind))
        return;
    const uint32_t status = request.GetStatusCode();
    if (kind == eDownloadKind_Kb && packageSize_ == 0) {
        // Without an answer to the HEAD request the package is fetched without a known size.
        packageSize_ = -1;
        if (!DownloadKB(request.GetUrl().GetUrl()))
            ReportError(kind, request.GetError(), status, {});
        return;
    }
    if (kind == eDownloadKind_FilePart && notify_ && PartSinkRefused(request)) {
        // Not the network's failure: the owner refused the part and says so itself.
        currentKind_ = eDownloadKind_None;
        notify_->fireFilePartReceived(request.GetResponse(), false);
        return;
    }
    // A part whose status is 0 or 2xx is still handed on, flagged as failed, before the error;
    // other statuses only report the error.
    if (kind == eDownloadKind_FilePart && notify_ &&
        (status == 0 || (status >= 200 && status <= 299)))
        notify_->fireFilePartReceived(request.GetResponse(), true);
    // An error answer cut at its bound is still the server's answer, not a broken transfer.
    const bool cut = ErrorAnswerWasCut(request);
    const uint32_t error = cut ? 0 : request.GetError();
    // Only 502 and 503 pass their answer's text on to the owner.
    ReportError(kind, error, status,
                status == 502 || status == 503 ? Text(request.GetResponse()) : std::string());
}

void CDownloader::FollowRedirect(CRequestHttx& request) {
    const std::string location = Text(request.GetLocation());
    // A missing Location, or a redirect count above 2 (3, for example), is treated as a failure.
    if (location.empty() || request.GetRedirectCount() > 2)
        return HandleFailure(request);
    // Against the whole URL the answer came for, so that a relative Location keeps (and never
    // repeats) the server's path.
    const std::optional<std::string> resolved =
        NetEx::ResolveUrlReference(request.GetUrl().GetUrl(), location);
    NetEx::CUrlComponents target;
    // Only web addresses, and never from an encrypted connection to a plain one.
    if (!resolved || !target.SetUrl(*resolved) || !IsWebScheme(target.GetScheme()) ||
        (request.GetUrl().IsSecure() && !target.IsSecure()))
        return HandleFailure(request);
    // Another server gets a context of its own; the same one keeps the context it has.
    const NetEx::CUrlComponents& from = request.GetUrl();
    // Hosts compare without case; scheme and port must match exactly.
    const bool sameServer = target.GetScheme() == from.GetScheme() &&
                            plat::EqualsNoCase(target.GetHost(), from.GetHost()) &&
                            target.GetPort() == from.GetPort();
    // Opening another server replaces the current context while serverUrl_ stays, so the next
    // download opens its own server again.
    if (!sameServer && !OpenContext(target.GetServerUrl()))
        return HandleFailure(request);
    RequestPtr next;
    if (!CreateRequest(next, &request) || !next->SetTargetUrl(*resolved))
        return HandleFailure(request);
    // The new request needs its own guard: the part's stored range and sink, or the kind's answer
    // ceiling.
    if (request.GetRequestId() == eDownloadKind_FilePart)
        InstallRangeGuard(*next, partOffset_, partLength_, partSink_);
    else
        InstallErrorAnswerGuard(*next, MaxAnswerBytes(request.GetRequestId()));
    // A failed send is reported with the redirect answer's status.
    if (!SendRequest(std::move(next)))
        ReportError(request.GetRequestId(), 0, request.GetStatusCode(), {});
}

bool CDownloader::TakeLostCompletion() {
    // Exchanged so that each lost completion is reported once.
    const uint32_t kind = lostKind_.exchange(eDownloadKind_None);
    if (kind == eDownloadKind_None)
        return false;
    Log("CDownloader: a finished download could not be handed on (kind " + std::to_string(kind) +
        ")");
    ReportError(kind, kLostCompletionError, 0, {});
    return true;
}

bool CDownloader::Shutdown(uint32_t milliseconds) {
    const bool done = Unregister(milliseconds);
    // Cleared so that the next OpenContext builds a context even for the same URL.
    contextUrl_.clear();
    currentKind_ = eDownloadKind_None;
    return done;
}

void CDownloader::OnRequestProgress(CRequestHttx* request) {
    const uint32_t kind = request->GetRequestId();
    if (kind != eDownloadKind_FilePart && kind != eDownloadKind_Kb)
        return;
    const uint32_t bytes = KeptBytesOfProgress(*request);
    if (bytes == 0)
        return;
    unreportedBytes_ += bytes;
    // The 0xA9A already waiting takes these bytes too (it precedes any 0xA9B posted after it).
    if (!progressPosted_.exchange(true) &&
        !plat::PostMessage(logicWindow_, eWindowsMessage_DownloadData, 0, 0))
        progressPosted_ = false;
}

void CDownloader::OnRequestComplete(CRequestHttx* request) {
    const uint32_t kind = request->GetRequestId();
    {
        std::lock_guard<std::mutex> lock(postedMutex_);
        // Recorded before posting: the handler may run before this thread continues, and it
        // ignores any request not in posted_.
        posted_.insert(request);
    }
    // The request's address travels in the message.
    if (plat::PostMessage(logicWindow_, eWindowsMessage_DownloadDone, 0,
                          reinterpret_cast<intptr_t>(request)))
        return;
    // Nobody can receive it: destroy it here and let the owner's next step hear of it.
    {
        std::lock_guard<std::mutex> lock(postedMutex_);
        posted_.erase(request);
    }
    // The kind was read before the delete, so lostKind_ can still name it.
    delete request;
    if (IsKnownKind(kind))
        lostKind_ = kind;
}

void CDownloader::OnNetError(NetEx::CNetError* error) {
    // The error record is only destroyed here; what gets reported is the kind current at this
    // moment.
    std::unique_ptr<NetEx::CNetError> record(error);
    const uint32_t kind = currentKind_;
    if (kind == eDownloadKind_None)
        return;
    // The owner hears of it on its own thread, through an empty 0xA9B.
    errorKind_ = kind;
    // If the message cannot be posted, the error waits as a lost completion instead.
    if (!plat::PostMessage(logicWindow_, eWindowsMessage_DownloadDone, 0, 0))
        lostKind_ = kind;
}
