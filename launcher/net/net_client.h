#pragma once
// The base of every object that uses the transport. Notifications arrive on the transport thread;
// a client that must act on another thread posts them on. A derived client calls Unregister in its
// own destructor, so that no notification can reach a half-destroyed object.
#include <cstdint>
#include <memory>

#include "launcher/net/context_httx.h"
#include "launcher/net/net_messages.h"
#include "launcher/net/request_httx.h"
#include "platform/threads/sync.h"

namespace NetEx {

class CHttxTransport;

class CNetClient {
public:
    CNetClient() = default;
    // Unregisters without time limit.
    virtual ~CNetClient();
    CNetClient(const CNetClient&) = delete;
    CNetClient& operator=(const CNetClient&) = delete;

    virtual void OnStats(CNetStats* stats) { delete stats; }
    virtual void OnContextAdded(uint32_t) {}
    virtual void OnContextModified(uint32_t) {}
    virtual void OnContextRemoved(uint32_t) {}
    virtual void OnRequestProgress(CRequestHttx*) {}
    virtual void OnRequestComplete(CRequestHttx* request) { delete request; }
    virtual void OnNetError(CNetError* error) { delete error; }
    virtual void OnFree(void*) {}

    void SetTransport(CHttxTransport* transport) { transport_ = transport; }
    CHttxTransport* GetTransport() const { return transport_; }
    // Removes every context of this client (and their requests) on the transport thread. After
    // true, no notification reaches this client. False without a running transport, or when the
    // transport did not answer in time (the removal still comes). From a notification it removes
    // at once.
    bool Unregister(uint32_t milliseconds);
    // A new request in `slot` (a copy of `templ` when given); false when the transport is not
    // open or the template is no CRequestHttx, leaving the slot untouched.
    bool CreateRequest(std::unique_ptr<CRequestHttx>& slot, const IRequestHttx* templ = nullptr);
    // Hands the request to the transport; on false it has been destroyed.
    bool SendRequest(std::unique_ptr<CRequestHttx> request);
    bool AddContext(std::unique_ptr<CContextHttx> context);
    bool ModifyContext(std::unique_ptr<CContextHttx> carrier);
    bool RemoveContext(uint32_t contextId);
    bool CancelRequest(uint32_t contextId, uint32_t requestId);
    bool RequestStats();

private:
    CHttxTransport* transport_ = nullptr;
};

}  // namespace NetEx
