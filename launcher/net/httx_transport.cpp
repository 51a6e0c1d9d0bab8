/*
 * Runs the HTTP transport on its own thread, which owns a hidden message window and a
 * plat::HttpEngine. Public calls post messages to that window, and the handlers registered in
 * InitInstance act on the thread, owning any object passed to them in lParam. Open and Close wait
 * for the handler through the complete_ event and read result_. PumpMessages alternates between
 * draining messages and waiting in the engine, which the queue hook wakes whenever a message
 * arrives. Contexts are looked up by client and id, and each holds its running requests until they
 * are cancelled or the context is removed.
 */
#include "launcher/net/httx_transport.h"

#include <algorithm>
#include <vector>

#include "launcher/net/context_log.h"
#include "launcher/net/net_client.h"
#include "platform/text/text.h"

namespace NetEx {

namespace {

// The error number reported when a client adds a context id it already has.
constexpr uint32_t kErrorAlreadyExists = 12036;

CHttxTransport& Self(void* self) {
    return *static_cast<CHttxTransport*>(self);
}

// Message parameters carry pointers; these casts turn them back.
template <typename T>
T* Pointer(intptr_t value) {
    return reinterpret_cast<T*>(value);
}

CNetClient* ClientOf(uintptr_t value) {
    return reinterpret_cast<CNetClient*>(value);
}

// Any other method number is sent as GET.
plat::HttpMethod MethodOf(uint32_t method) {
    switch (method) {
        case eRequestMethod_Post:
            return plat::HttpMethod::Post;
        case eRequestMethod_Delete:
            return plat::HttpMethod::Delete;
        case eRequestMethod_Head:
            return plat::HttpMethod::Head;
        default:
            return plat::HttpMethod::Get;
    }
}

// The system's bypass lists separate names with ";" or blanks; libcurl wants commas.
std::string BypassList(std::string list) {
    // Each separator becomes one comma, so "a.com; b.com" becomes "a.com,,b.com".
    std::replace(list.begin(), list.end(), ';', ',');
    std::replace(list.begin(), list.end(), ' ', ',');
    return list;
}

// A request's own target may only go where the context's connection goes.
bool SameServer(const CUrlComponents& target, const CUrlComponents& base) {
    // Scheme and port must match exactly; the host is compared without regard to case.
    return target.GetScheme() == base.GetScheme() &&
           plat::EqualsNoCase(target.GetHost(), base.GetHost()) &&
           target.GetPort() == base.GetPort();
}

}  // namespace

CHttxTransport::~CHttxTransport() {
    // Quit asks the thread to stop, and Stop with an infinite wait then waits until it has.
    Quit();
    Stop(plat::kInfinite);
}

bool CHttxTransport::InitInstance() {
    // Default settings for now; DoOpen replaces them with the caller's.
    engine_ = plat::HttpEngine::Create(plat::HttpEngineSettings{});
    if (!engine_)
        return false;
    plat::WindowOptions options;
    options.className = L"NetTransportWndClass";
    options.topLevel = false;
    window_ = plat::CreateWindow(options, &CWindowThread::WindowProc);
    if (window_ == plat::kNoWindow) {
        // Without a window no message can reach the thread, so the engine is dropped too.
        engine_.reset();
        return false;
    }
    // Every message that arrives also ends the engine's wait, so one loop serves both.
    plat::HttpEngine* engine = engine_.get();
    // The hook keeps a raw engine pointer, which is why ExitInstance clears it before resetting
    // engine_.
    plat::SetQueueWakeHook([engine] { engine->Wake(); });
    SetHandler(eNetMsg_SetLogOptions, &HandleSetLogOptions, this);
    SetHandler(eNetMsg_GetStats, &HandleGetStats, this);
    SetHandler(eNetMsg_RemoveClient, &HandleRemoveClient, this);
    SetHandler(eNetMsg_Open, &HandleOpen, this);
    SetHandler(eNetMsg_Close, &HandleClose, this);
    SetHandler(eNetMsg_SetLogSettings, &HandleSetLogSettings, this);
    SetHandler(eNetMsg_AddContext, &HandleAddContext, this);
    SetHandler(eNetMsg_ModifyContext, &HandleModifyContext, this);
    SetHandler(eNetMsg_RemoveContext, &HandleRemoveContext, this);
    SetHandler(eNetMsg_SendRequest, &HandleSendRequest, this);
    SetHandler(eNetMsg_CancelRequest, &HandleCancelRequest, this);
    return CWindowThread::InitInstance();
}

void CHttxTransport::ExitInstance(bool endedNormally) {
    // After a stop that timed out the thread may still run: then nothing of its state is touched
    // here, it stays with the thread.
    if (endedNormally) {
        DoClose();
        // The hook is cleared before the engine is destroyed, so no wake can reach a freed engine.
        plat::SetQueueWakeHook({});
        plat::DestroyWindow(window_);
        window_ = plat::kNoWindow;
        engine_.reset();
    }
    CWindowThread::ExitInstance(endedNormally);
}

void CHttxTransport::PumpMessages() {
    for (;;) {
        plat::Message message;
        // All queued messages are handled before the engine wait, and WM_QUIT ends the loop.
        while (plat::PeekMessage(message, true)) {
            if (message.message == plat::WM_QUIT)
                return;
            if (!PreTranslateMessage(message))
                plat::DispatchMessage(message);
        }
        // Returns on transfer activity or, through the queue hook, on a new message; progress is
        // then reported for what arrived.
        engine_->Wait(plat::kInfinite);
        ReportProgress();
    }
}

bool CHttxTransport::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) const {
    const plat::WindowHandle window = window_;
    // False when the window is gone or the post fails.
    return window != plat::kNoWindow && plat::PostMessage(window, message, wParam, lParam);
}

bool CHttxTransport::CallSync(uint32_t message, uintptr_t wParam, intptr_t lParam,
                              plat::Event& event, uint32_t milliseconds) {
    // Reset before posting so that an event left set cannot end the wait early, and again
    // afterwards so the next call starts clean. A timed-out wait returns false whatever result_
    // holds.
    event.Reset();
    if (!Post(message, wParam, lParam))
        return false;
    const bool answered = event.Wait(milliseconds);
    event.Reset();
    return answered && result_ != 0;
}

bool CHttxTransport::Open(const COpenSettings& settings) {
    return CallSync(eNetMsg_Open, 0, reinterpret_cast<intptr_t>(&settings), complete_,
                    plat::kInfinite);
}

bool CHttxTransport::Close() {
    return CallSync(eNetMsg_Close, 0, 0, complete_, plat::kInfinite);
}

bool CHttxTransport::SetLogSettings(std::unique_ptr<CNetLogSettings> settings) {
    if (!settings || !open_)
        return false;
    // Ownership passes to the message; HandleSetLogSettings takes it back, and a failed post
    // deletes the settings here.
    CNetLogSettings* raw = settings.release();
    if (Post(eNetMsg_SetLogSettings, 0, reinterpret_cast<intptr_t>(raw)))
        return true;
    delete raw;
    return false;
}

std::unique_ptr<CContextHttx> CHttxTransport::CreateContext() const {
    if (!open_)
        return nullptr;
    // Null while the transport is not open.
    return std::make_unique<CContextHttx>();
}

void CHttxTransport::ReportError(CNetClient* client, uint32_t kind, uint32_t code,
                                 uint32_t contextId, uint32_t requestId) {
    // The client receives a newly allocated error; without a client nothing is reported.
    if (client)
        client->OnNetError(new CNetError{kind, code, 0, contextId, requestId});
}

std::list<std::unique_ptr<CContextHttx>>::iterator CHttxTransport::FindContext(CNetClient* client,
                                                                               uint32_t id) {
    // A context is identified by client and id together, so two clients may use the same id.
    return std::find_if(contexts_.begin(), contexts_.end(), [&](const auto& context) {
        return context->client_ == client && context->id_ == id;
    });
}

plat::HttpEngineSettings EngineSettingsOf(const COpenSettings& settings) {
    plat::HttpEngineSettings engine;
    engine.userAgent = settings.userAgent;
    engine.extraCaFile = settings.extraCaFile;
    engine.maxConnectionsPerHost = 32;
    // Direct access bypasses the proxy for every host; access types other than direct and proxy
    // leave both proxy fields empty.
    if (settings.accessType == eNetAccess_Direct) {
        engine.proxyBypass = "*";
    } else if (settings.accessType == eNetAccess_Proxy) {
        engine.proxy = settings.proxy;
        engine.proxyBypass = BypassList(settings.proxyBypass);
    }
    return engine;
}

bool CHttxTransport::DoOpen(const COpenSettings& settings) {
    // A second Open while open fails and keeps the first settings.
    if (open_)
        return false;
    settings_ = settings;
    engine_->SetSettings(EngineSettingsOf(settings));
    open_ = true;
    return true;
}

bool CHttxTransport::DoClose() {
    if (!open_)
        return false;
    // Every context is closed before the list drops them.
    for (auto& context : contexts_)
        context->Close();
    contexts_.clear();
    open_ = false;
    return true;
}

void CHttxTransport::AddContext(CNetClient* client, std::unique_ptr<CContextHttx> context) {
    const uint32_t id = context->id_;
    // Checks run in this order: open, duplicate id, log, host. On any failure the context is
    // destroyed when this function returns.
    if (!open_)
        return ReportError(client, eNetErrorKind_NotOpen, 0, id, kNoRequestId);
    if (FindContext(client, id) != contexts_.end())
        return ReportError(client, eNetErrorKind_AddContext, kErrorAlreadyExists, id, kNoRequestId);
    context->client_ = client;
    context->transport_ = this;
    // Id 7 without a name becomes "Httx.Context7"; the name "Main" becomes "Httx.Main".
    context->name_ =
        context->name_.empty() ? "Httx.Context" + std::to_string(id) : "Httx." + context->name_;
    if (logSettings_) {
        // The log is opened before anything is logged, so the creation entry and the bad-URL error
        // below both reach it.
        const uint32_t error =
            OpenContextLog(*logSettings_, timeCorrectionMs_, timeZoneBias_, *context);
        if (error != 0)
            return ReportError(client, eNetErrorKind_AddContext, error, id, kNoRequestId);
    }
    LogCreatingContext(*context);
    // Connections are made per request; a base URL without host cannot be reached at all.
    if (context->url_.GetHost().empty()) {
        LogError(*context, plat::kHttpErrorInvalidUrl);
        return ReportError(client, eNetErrorKind_AddContext, plat::kHttpErrorInvalidUrl, id,
                           kNoRequestId);
    }
    context->connected_ = true;
    // Each context adds its byte counts to the transport's totals, which HandleGetStats reports.
    context->sentSink_ = &sentTotal_;
    context->receivedSink_ = &receivedTotal_;
    contexts_.push_back(std::move(context));
    if (client)
        client->OnContextAdded(id);
}

// The carrier only carries changes: arguments are copied when they differ, and a zero timeout or
// grow size keeps the current value. The carrier is destroyed when this returns.
void CHttxTransport::ModifyContext(CNetClient* client, std::unique_ptr<CContextHttx> carrier) {
    const uint32_t id = carrier->id_;
    if (!open_)
        return ReportError(client, eNetErrorKind_NotOpen, 0, id, kNoRequestId);
    auto it = FindContext(client, id);
    if (it == contexts_.end())
        return ReportError(client, eNetErrorKind_NotFound, 0, id, kNoRequestId);
    CContextHttx& context = **it;
    if (carrier->url_.GetArgs() != context.url_.GetArgs())
        context.url_.SetArgs(carrier->url_.GetArgText());
    if (carrier->timeout_ != 0)
        context.timeout_ = carrier->timeout_;
    if (carrier->bufferGrowSize_ != 0)
        context.bufferGrowSize_ = carrier->bufferGrowSize_;
    LogModifyingContext(context);
    if (client)
        client->OnContextModified(id);
}

void CHttxTransport::RemoveContext(CNetClient* client, uint32_t id, bool notify) {
    if (!open_) {
        if (notify)
            ReportError(client, eNetErrorKind_NotOpen, 0, id, kNoRequestId);
        return;
    }
    auto it = FindContext(client, id);
    if (it == contexts_.end()) {
        if (notify)
            ReportError(client, eNetErrorKind_NotFound, 0, id, kNoRequestId);
        return;
    }
    // The context leaves the list before it is closed and destroyed; the client hears of it only
    // afterwards.
    std::unique_ptr<CContextHttx> context = std::move(*it);
    contexts_.erase(it);
    context->Close();
    context.reset();
    if (notify && client)
        client->OnContextRemoved(id);
}

void CHttxTransport::SendRequest(CNetClient* client, std::unique_ptr<CRequestHttx> request) {
    auto it = FindContext(client, request->GetContextId());
    // A closed transport is reported as NotFound here, not NotOpen.
    if (!open_ || it == contexts_.end())
        return ReportError(client, eNetErrorKind_NotFound, 0, request->GetContextId(),
                           request->GetRequestId());
    StartRequest(**it, std::move(request));
}

void CHttxTransport::StartRequest(CContextHttx& context, std::unique_ptr<CRequestHttx> request) {
    request->context_ = &context;
    // A block size larger than the context's grow size is cut down to it: 65536 with a grow size
    // of 16384 becomes 16384. Zero stays zero.
    if (request->blockSize_ != 0 && request->blockSize_ > context.bufferGrowSize_)
        request->blockSize_ = context.bufferGrowSize_;
    request->response_.SetGrowthStep(context.bufferGrowSize_);
    uint32_t error = 0;
    // A request with its own target must stay on the context's scheme, host and port; otherwise
    // its URL is merged from the context's URL and composed.
    if (!request->targetUrl_.empty()
            ? !SameServer(request->url_, context.url_)
            : !request->url_.MergeFrom(context.url_, request->mergeArgs_) ||
                  !request->url_.Compose()) {
        error = plat::kHttpErrorInvalidUrl;
    } else {
        LogSendingRequest(context, *request);
        plat::HttpTransferOrder order;
        order.method = MethodOf(request->method_);
        // A target is sent as given: composing it again would reorder its query.
        order.url = !request->targetUrl_.empty() ? request->targetUrl_ : request->url_.GetUrl();
        request->headers_.ToString(order.headerText);
        order.body = request->body_.GetData();
        order.bodySize = request->body_.GetLength();
        // The request's timeout wins, then the context's, then the default from Open.
        order.timeoutMs = request->timeout_ != 0  ? request->timeout_
                          : context.timeout_ != 0 ? context.timeout_
                                                  : settings_.defaultTimeoutMs;
        order.decodeContent = settings_.decodeContent;
        order.useCookies = (request->openFlags_ & kOpenFlagNoCookies) == 0;
        order.wantRequestHead = request->wantRequestHeaders_;
        order.maxReceiveBytesPerSecond = request->speedLimit_;
        order.minReceiveBytesPerSecond = request->minRate_;
        order.rateWindowMs = request->rateWindowMs_;
        request->state_ = eRequestState_Opened;
        // The engine receives the request as its pointer; on success the context's list owns the
        // request until it is cancelled or removed.
        const plat::HttpTransferId handle = engine_->Start(order, request.get(), &error);
        if (handle != 0) {
            request->handle_ = handle;
            request->state_ = eRequestState_Sent;
            context.requests_.push_back(std::move(request));
            return;
        }
    }
    // On failure the request itself goes back to the client as complete, with the error and a
    // failure class.
    request->error_ = error;
    request->resultClass_ = kResultFailure;
    LogError(context, error);
    if (context.client_)
        context.client_->OnRequestComplete(request.release());
}

void CHttxTransport::CancelRequest(CNetClient* client, const CCancelPair& pair) {
    auto it = FindContext(client, pair.contextId);
    if (it == contexts_.end())
        return ReportError(client, eNetErrorKind_NotFound, 0, pair.contextId, pair.requestId);
    // Request id 0 only checks that the context exists; an unknown request id is ignored without
    // an error.
    if (pair.requestId == 0)
        return;
    CContextHttx& context = **it;
    for (auto request = context.requests_.begin(); request != context.requests_.end(); ++request) {
        if ((*request)->requestId_ == pair.requestId) {
            LogCancelingRequest(context, **request);
            // The transfer is abandoned and the request destroyed, and no completion is sent to
            // the client.
            engine_->Abandon((*request)->handle_);
            context.requests_.erase(request);
            return;
        }
    }
}

void CHttxTransport::ReportProgress() {
    // Candidates are gathered first and each one is checked again before its callback, so a
    // callback that removes a context or request does not leave the loop with a dangling pointer.
    std::vector<std::pair<CContextHttx*, CRequestHttx*>> moved;
    for (auto& context : contexts_) {
        for (auto& request : context->requests_) {
            if (request->receivedDelta_ != 0 && request->blockSize_ != 0 &&
                request->state_ == eRequestState_Receiving)
                moved.emplace_back(context.get(), request.get());
        }
    }
    for (auto& [context, request] : moved) {
        // Only requests still receiving, with new bytes and a nonzero block size, are reported.
        if (!IsStillRunning(context, request))
            continue;
        LogRequestProgress(*context, *request);
        if (context->client_)
            context->client_->OnRequestProgress(request);
    }
    // Every delta is cleared, including those of requests that were not reported.
    for (auto& context : contexts_) {
        for (auto& request : context->requests_)
            request->receivedDelta_ = 0;
    }
}

bool CHttxTransport::IsStillRunning(const CContextHttx* context,
                                    const CRequestHttx* request) const {
    // A linear search by address, across all contexts and their requests.
    for (const auto& candidate : contexts_) {
        if (candidate.get() != context)
            continue;
        for (const auto& running : candidate->requests_) {
            if (running.get() == request)
                return true;
        }
    }
    return false;
}

intptr_t CHttxTransport::HandleSetLogOptions(void* self, uintptr_t wParam, intptr_t lParam) {
    // The correction arrives as a 32-bit value and is sign-extended.
    Self(self).timeCorrectionMs_ = static_cast<int32_t>(static_cast<uint32_t>(wParam));
    Self(self).timeZoneBias_ = static_cast<int32_t>(lParam);
    for (auto& context : Self(self).contexts_) {
        if (CCypherLog* log = context->GetLog())
            log->SetTimeCorrection(Self(self).timeCorrectionMs_, Self(self).timeZoneBias_);
    }
    return 0;
}

intptr_t CHttxTransport::HandleGetStats(void* self, uintptr_t wParam, intptr_t) {
    // wParam is the client; a null client gets no stats.
    CNetClient* client = ClientOf(wParam);
    if (client)
        client->OnStats(new CNetStats{Self(self).sentTotal_, Self(self).receivedTotal_, {}});
    return 0;
}

void CHttxTransport::RemoveClient(CNetClient* client) {
    std::vector<uint32_t> ids;
    // The ids are collected first because RemoveContext erases from contexts_, which would
    // invalidate this loop.
    for (const auto& context : contexts_) {
        if (context->client_ == client)
            ids.push_back(context->id_);
    }
    for (uint32_t id : ids)
        RemoveContext(client, id, false);
}

intptr_t CHttxTransport::HandleRemoveClient(void* self, uintptr_t wParam, intptr_t lParam) {
    // The caller's event; the client itself is only compared, never touched: it may be gone.
    std::unique_ptr<std::shared_ptr<plat::Event>> done(
        Pointer<std::shared_ptr<plat::Event>>(lParam));
    // The caller's shared_ptr lives on the heap and is freed here. A null pointer or an empty
    // shared_ptr means no event is set.
    if (CNetClient* client = ClientOf(wParam))
        Self(self).RemoveClient(client);
    Self(self).result_ = 1;
    if (done && *done)
        (*done)->Set();
    return 0;
}

intptr_t CHttxTransport::HandleOpen(void* self, uintptr_t, intptr_t lParam) {
    CHttxTransport& transport = Self(self);
    // The riser holds complete_, on which the CallSync from Open is waiting.
    CEventRiser riser(transport.complete_);
    const auto* settings = Pointer<const COpenSettings>(lParam);
    transport.result_ = settings && transport.DoOpen(*settings) ? 1 : 0;
    return 0;
}

intptr_t CHttxTransport::HandleClose(void* self, uintptr_t, intptr_t) {
    CHttxTransport& transport = Self(self);
    CEventRiser riser(transport.complete_);
    transport.result_ = transport.DoClose() ? 1 : 0;
    return 0;
}

intptr_t CHttxTransport::HandleSetLogSettings(void* self, uintptr_t, intptr_t lParam) {
    std::unique_ptr<CNetLogSettings> settings(Pointer<CNetLogSettings>(lParam));
    // Settings posted while the transport is closed are deleted. New settings replace the old ones
    // only for contexts added later; logs already open stay as they are.
    if (Self(self).open_)
        Self(self).logSettings_ = std::move(settings);
    return 0;
}

intptr_t CHttxTransport::HandleAddContext(void* self, uintptr_t wParam, intptr_t lParam) {
    std::unique_ptr<CContextHttx> context(Pointer<CContextHttx>(lParam));
    // A null object is ignored without any error report.
    if (context)
        Self(self).AddContext(ClientOf(wParam), std::move(context));
    return 0;
}

intptr_t CHttxTransport::HandleModifyContext(void* self, uintptr_t wParam, intptr_t lParam) {
    std::unique_ptr<CContextHttx> carrier(Pointer<CContextHttx>(lParam));
    if (carrier)
        Self(self).ModifyContext(ClientOf(wParam), std::move(carrier));
    return 0;
}

intptr_t CHttxTransport::HandleRemoveContext(void* self, uintptr_t wParam, intptr_t lParam) {
    // The context id travels in lParam and is cut to 32 bits.
    Self(self).RemoveContext(ClientOf(wParam), static_cast<uint32_t>(lParam), true);
    return 0;
}

intptr_t CHttxTransport::HandleSendRequest(void* self, uintptr_t wParam, intptr_t lParam) {
    std::unique_ptr<CRequestHttx> request(Pointer<CRequestHttx>(lParam));
    if (request)
        Self(self).SendRequest(ClientOf(wParam), std::move(request));
    return 0;
}

intptr_t CHttxTransport::HandleCancelRequest(void* self, uintptr_t wParam, intptr_t lParam) {
    // The handler owns the pair and frees it once the cancel has run.
    std::unique_ptr<CCancelPair> pair(Pointer<CCancelPair>(lParam));
    if (pair)
        Self(self).CancelRequest(ClientOf(wParam), *pair);
    return 0;
}

}  // namespace NetEx
