#include "launcher/net/context_httx.h"

#include "launcher/net/context_log.h"
#include "launcher/net/httx_transport.h"
#include "launcher/net/net_client.h"

namespace NetEx {

void CContextBase::CountSent(uint64_t bytes) {
    sent_ += bytes;
    if (sentSink_)
        *sentSink_ += bytes;
}

void CContextBase::CountReceived(uint64_t bytes) {
    received_ += bytes;
    if (receivedSink_)
        *receivedSink_ += bytes;
}

CContextHttx::~CContextHttx() {
    Close();
}

void CContextHttx::Init(uint32_t id, const char* name, const std::string& url, uint32_t timeout,
                        uint32_t bufferGrowSize) {
    id_ = id;
    if (name)
        name_ = name;
    url_.SetUrl(url);
    timeout_ = timeout;
    bufferGrowSize_ = bufferGrowSize;
}

bool CContextHttx::SetUrl(const std::string& url) {
    return url_.SetUrl(url);
}

void CContextHttx::SetArgs(const std::string& text) {
    url_.SetArgs(text);
}

void CContextHttx::Close() {
    if (!connected_)
        return;
    for (auto& request : requests_) {
        if (transport_ && transport_->engine_ && request->handle_ != 0)
            transport_->engine_->Abandon(request->handle_);
        request->handle_ = 0;
    }
    requests_.clear();
    LogDestroyingContext(*this);
    log_.reset();
    connected_ = false;
    client_ = nullptr;
    sent_ = 0;
    received_ = 0;
    sentSink_ = nullptr;
    receivedSink_ = nullptr;
}

std::unique_ptr<CRequestHttx> CContextHttx::TakeRequest(CRequestHttx* request) {
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
        if (it->get() == request) {
            std::unique_ptr<CRequestHttx> taken = std::move(*it);
            requests_.erase(it);
            return taken;
        }
    }
    return nullptr;
}

void CContextHttx::FinishRequest(CRequestHttx* finished, const plat::HttpTransferResult& result) {
    std::unique_ptr<CRequestHttx> request = TakeRequest(finished);
    if (!request)
        return;
    request->handle_ = 0;
    request->state_ = eRequestState_Finished;
    request->statusCode_ = result.status;
    request->error_ = result.error;
    request->resultClass_ = result.error == 0 ? kResultSuccess : kResultFailure;
    if (request->IsRedirect()) {
        ++request->redirectCount_;
        request->location_.Append(result.location.data(),
                                  static_cast<uint32_t>(result.location.size()));
    }
    // Header blocks as the system's service gives them: the lines, an empty line, two zero bytes.
    auto headerBlock = [](CBuffer& buffer, const std::string& head) {
        const std::string block = head + "\r\n";
        buffer.Append(block.data(), static_cast<uint32_t>(block.size()));
        buffer.AppendZeros(2);
    };
    if (request->wantRequestHeaders_ && !result.requestHead.empty())
        headerBlock(request->rawRequestHeaders_, result.requestHead);
    if (request->wantResponseHeaders_ && !result.responseHead.empty())
        headerBlock(request->rawResponseHeaders_, result.responseHead);
    if (request->IsRedirect())
        LogRequestRedirected(*this, *request);
    LogRequestReceived(*this, *request);
    LogError(*this, result.error);
    CountSent(result.bytesSent);
    CountReceived(request->bodyBytes_);
    if (result.error == plat::kHttpErrorCancelled)
        return;  // a cancelled request vanishes without notification
    if (client_)
        client_->OnRequestComplete(request.release());
}

}  // namespace NetEx
