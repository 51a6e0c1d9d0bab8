#pragma once
// The transport thread: one thread with an invisible window whose loop serves both the posted
// calls and the sockets of the HTTP engine. Every context, request and buffer of the transport is
// touched by this thread alone; other threads post messages.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "launcher/net/context_httx.h"
#include "launcher/net/net_messages.h"
#include "launcher/net/thread_base.h"
#include "platform/http_engine.h"

namespace NetEx {

class CNetClient;

// Sets the event on every way out of a synchronous handler.
class CEventRiser {
public:
    explicit CEventRiser(plat::Event& event) : event_(event) {}
    ~CEventRiser() { event_.Set(); }
    CEventRiser(const CEventRiser&) = delete;
    CEventRiser& operator=(const CEventRiser&) = delete;

private:
    plat::Event& event_;
};

class CNetTransportBase : public CWindowThread {
public:
    CNetTransportBase() : CWindowThread("CNetTransport thread") {}
    bool IsOpen() const { return open_; }

protected:
    plat::Event complete_{true, false};
    std::atomic<uint8_t> result_{0};
    std::atomic<bool> open_{false};
};

// The engine settings the transport opens with (proxy, certificate authorities, user agent), for a
// transfer made beside it.
plat::HttpEngineSettings EngineSettingsOf(const COpenSettings& settings);

class CHttxTransport : public CNetTransportBase {
public:
    CHttxTransport() = default;
    // Ends the loop and waits for the thread without limit when it still runs.
    ~CHttxTransport() override;

    bool InitInstance() override;
    void ExitInstance(bool endedNormally) override;

    // Synchronous calls (eNetMsg_Open, eNetMsg_Close); from one thread at a time.
    bool Open(const COpenSettings& settings);
    bool Close();
    // Switches the contexts' network logs on (eNetMsg_SetLogSettings); the settings are freed here
    // when the transport is not open or the post fails.
    bool SetLogSettings(std::unique_ptr<CNetLogSettings> settings);
    // An empty context for a client to fill; null unless open.
    std::unique_ptr<CContextHttx> CreateContext() const;
    // Posts to the transport window; false when the window is gone.
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) const;
    // Posts and waits for `event` (reset first); the transport's result byte, or false.
    bool CallSync(uint32_t message, uintptr_t wParam, intptr_t lParam, plat::Event& event,
                  uint32_t milliseconds);

    // Removes every context of the client and their requests, without notifications (transport
    // thread).
    void RemoveClient(CNetClient* client);

    // Transport thread only (tests read them after the thread ended).
    uint64_t GetSentTotal() const { return sentTotal_; }
    uint64_t GetReceivedTotal() const { return receivedTotal_; }
    size_t GetContextCount() const { return contexts_.size(); }

protected:
    void PumpMessages() override;

private:
    friend class CContextHttx;

    static intptr_t HandleSetLogOptions(void* self, uintptr_t wParam, intptr_t lParam);
    static intptr_t HandleGetStats(void* self, uintptr_t wParam, intptr_t lParam);
    static intptr_t HandleRemoveClient(void* self, uintptr_t wParam, intptr_t lParam);
    static intptr_t HandleOpen(void* self, uintptr_t wParam, intptr_t lParam);
    static intptr_t HandleClose(void* self, uintptr_t wParam, intptr_t lParam);
    static intptr_t HandleSetLogSettings(void* self, uintptr_t wParam, intptr_t lParam);
    static intptr_t HandleAddContext(void* self, uintptr_t wParam, intptr_t lParam);
    static intptr_t HandleModifyContext(void* self, uintptr_t wParam, intptr_t lParam);
    static intptr_t HandleRemoveContext(void* self, uintptr_t wParam, intptr_t lParam);
    static intptr_t HandleSendRequest(void* self, uintptr_t wParam, intptr_t lParam);
    static intptr_t HandleCancelRequest(void* self, uintptr_t wParam, intptr_t lParam);

    bool DoOpen(const COpenSettings& settings);
    bool DoClose();
    void AddContext(CNetClient* client, std::unique_ptr<CContextHttx> context);
    void ModifyContext(CNetClient* client, std::unique_ptr<CContextHttx> carrier);
    void RemoveContext(CNetClient* client, uint32_t id, bool notify);
    void SendRequest(CNetClient* client, std::unique_ptr<CRequestHttx> request);
    void CancelRequest(CNetClient* client, const CCancelPair& pair);
    void StartRequest(CContextHttx& context, std::unique_ptr<CRequestHttx> request);
    void ReportProgress();
    // The request still runs in the context (a notification may have removed either).
    bool IsStillRunning(const CContextHttx* context, const CRequestHttx* request) const;
    std::list<std::unique_ptr<CContextHttx>>::iterator FindContext(CNetClient* client, uint32_t id);
    static void ReportError(CNetClient* client, uint32_t kind, uint32_t code, uint32_t contextId,
                            uint32_t requestId);

    std::unique_ptr<plat::HttpEngine> engine_;
    COpenSettings settings_;
    std::unique_ptr<CNetLogSettings> logSettings_;
    std::list<std::unique_ptr<CContextHttx>> contexts_;
    uint64_t sentTotal_ = 0;
    uint64_t receivedTotal_ = 0;
    int64_t timeCorrectionMs_ = 0;
    int32_t timeZoneBias_ = 0;
};

// The transport the launcher creates.
class CNetTransport : public CHttxTransport {};

}  // namespace NetEx
