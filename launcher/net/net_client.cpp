/*
 * Each call releases its argument, or wraps it in a new heap object, and posts the raw pointer
 * with this client as wParam. A failed post deletes it here; a successful one leaves it to the
 * transport thread. Only Unregister waits for an answer. On the transport thread itself it removes
 * the client directly instead of posting.
 */
#include "launcher/net/net_client.h"

#include "launcher/net/httx_transport.h"

namespace NetEx {

// Returns quietly without a running transport.
CNetClient::~CNetClient() {
    Unregister(plat::kInfinite);
}

bool CNetClient::Unregister(uint32_t milliseconds) {
    // Checks the thread rather than IsOpen, so a closed but running transport still removes the
    // client's contexts.
    if (!transport_ || !transport_->IsRunning())
        return false;
    // Called from a notification: the transport thread cannot wait for itself.
    if (transport_->IsCurrentThread()) {
        transport_->RemoveClient(this);
        return true;
    }
    // The event travels with the message, so that an answer coming after a wait that gave up
    // touches neither this client nor the event of a later call.
    auto done = std::make_shared<plat::Event>(true, false);
    // The heap copy fits in lParam and keeps the event alive for the handler; done keeps it alive
    // here.
    auto* carried = new std::shared_ptr<plat::Event>(done);
    if (!transport_->Post(eNetMsg_RemoveClient, reinterpret_cast<uintptr_t>(this),
                          reinterpret_cast<intptr_t>(carried))) {
        delete carried;
        return false;
    }
    // On timeout this returns false, and the removal still runs when the message is served.
    return done->Wait(milliseconds);
}

bool CNetClient::CreateRequest(std::unique_ptr<CRequestHttx>& slot, const IRequestHttx* templ) {
    if (!transport_ || !transport_->IsOpen())
        return false;
    std::unique_ptr<CRequestHttx> request;
    if (templ) {
        // Templates of any other IRequestHttx type are refused.
        const auto* source = dynamic_cast<const CRequestHttx*>(templ);
        if (!source)
            return false;
        request = std::make_unique<CRequestHttx>(*source);
    } else {
        request = std::make_unique<CRequestHttx>();
    }
    // The slot is written only after every check passed.
    slot = std::move(request);
    return true;
}

bool CNetClient::SendRequest(std::unique_ptr<CRequestHttx> request) {
    if (!request || !transport_ || !transport_->IsOpen())
        return false;
    CRequestHttx* raw = request.release();
    if (transport_->Post(eNetMsg_SendRequest, reinterpret_cast<uintptr_t>(this),
                         reinterpret_cast<intptr_t>(raw)))
        return true;
    delete raw;
    return false;
}

bool CNetClient::AddContext(std::unique_ptr<CContextHttx> context) {
    if (!context || !transport_)
        return false;
    CContextHttx* raw = context.release();
    if (transport_->Post(eNetMsg_AddContext, reinterpret_cast<uintptr_t>(this),
                         reinterpret_cast<intptr_t>(raw)))
        return true;
    delete raw;
    return false;
}

bool CNetClient::ModifyContext(std::unique_ptr<CContextHttx> carrier) {
    if (!carrier || !transport_)
        return false;
    CContextHttx* raw = carrier.release();
    if (transport_->Post(eNetMsg_ModifyContext, reinterpret_cast<uintptr_t>(this),
                         reinterpret_cast<intptr_t>(raw)))
        return true;
    delete raw;
    return false;
}

bool CNetClient::RemoveContext(uint32_t contextId) {
    // The id travels in lParam itself, so nothing needs freeing on a failed post.
    return transport_ &&
           transport_->Post(eNetMsg_RemoveContext, reinterpret_cast<uintptr_t>(this), contextId);
}

bool CNetClient::CancelRequest(uint32_t contextId, uint32_t requestId) {
    if (!transport_)
        return false;
    auto* pair = new CCancelPair{contextId, requestId};
    if (transport_->Post(eNetMsg_CancelRequest, reinterpret_cast<uintptr_t>(this),
                         reinterpret_cast<intptr_t>(pair)))
        return true;
    delete pair;
    return false;
}

bool CNetClient::RequestStats() {
    // The statistics come back later through OnStats.
    return transport_ && transport_->Post(eNetMsg_GetStats, reinterpret_cast<uintptr_t>(this), 0);
}

}  // namespace NetEx
