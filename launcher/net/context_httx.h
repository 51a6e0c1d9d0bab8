#pragma once
// A context stands for one server: a base URL, a time-out, a growth step for response buffers and
// the list of its running requests. Built by a client, owned by the transport once added.
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "launcher/net/cypher_log.h"
#include "launcher/net/request_httx.h"
#include "launcher/net/url_components.h"

namespace NetEx {

class CHttxTransport;
class CNetClient;

class IContextBase {
public:
    virtual ~IContextBase() = default;
    virtual uint32_t GetId() const = 0;
    virtual const std::string& GetName() const = 0;
    virtual CUrlComponents& GetUrl() = 0;
};

class IContextHttx : public virtual IContextBase {
public:
    virtual uint32_t GetTimeout() const = 0;
    virtual uint32_t GetBufferGrowSize() const = 0;
    virtual uint32_t GetCounter() const = 0;
    virtual void Init(uint32_t id, const char* name, const std::string& url, uint32_t timeout,
                      uint32_t bufferGrowSize) = 0;
    virtual bool SetUrl(const std::string& url) = 0;
    virtual void SetArgs(const std::string& text) = 0;
    virtual uint32_t IncrementCounter() = 0;
    virtual uint32_t DecrementCounter() = 0;
};

class CContextBase : public virtual IContextBase {
public:
    uint32_t GetId() const override { return id_; }
    const std::string& GetName() const override { return name_; }
    CUrlComponents& GetUrl() override { return url_; }
    virtual void Close() {}

    CNetClient* GetClient() const { return client_; }
    uint64_t GetSentTotal() const { return sent_; }
    uint64_t GetReceivedTotal() const { return received_; }
    // The context's network log, or null.
    CCypherLog* GetLog() const { return log_.get(); }
    void SetLog(std::unique_ptr<CCypherLog> log) { log_ = std::move(log); }

protected:
    friend class CHttxTransport;
    void CountSent(uint64_t bytes);
    void CountReceived(uint64_t bytes);

    CNetClient* client_ = nullptr;
    CHttxTransport* transport_ = nullptr;
    std::unique_ptr<CCypherLog> log_;
    uint32_t id_ = 0;
    std::string name_;
    CUrlComponents url_;
    bool connected_ = false;
    uint64_t sent_ = 0;
    uint64_t received_ = 0;
    // Where the traffic counts also go (the transport's totals).
    uint64_t* sentSink_ = nullptr;
    uint64_t* receivedSink_ = nullptr;
};

class CContextHttx : public IContextHttx, public CContextBase {
public:
    CContextHttx() = default;
    ~CContextHttx() override;

    uint32_t GetTimeout() const override { return timeout_; }
    uint32_t GetBufferGrowSize() const override { return bufferGrowSize_; }
    uint32_t GetCounter() const override { return counter_; }
    void Init(uint32_t id, const char* name, const std::string& url, uint32_t timeout,
              uint32_t bufferGrowSize) override;
    bool SetUrl(const std::string& url) override;
    void SetArgs(const std::string& text) override;
    uint32_t IncrementCounter() override { return ++counter_; }
    uint32_t DecrementCounter() override { return counter_ == 0 ? 0 : --counter_; }
    // Ends every running request without telling anyone and forgets client and totals.
    void Close() override;

    size_t GetRequestCount() const { return requests_.size(); }

private:
    friend class CHttxTransport;
    friend class CRequestHttx;

    // Called by a request when its transfer ended.
    void FinishRequest(CRequestHttx* request, const plat::HttpTransferResult& result);
    std::unique_ptr<CRequestHttx> TakeRequest(CRequestHttx* request);

    std::list<std::unique_ptr<CRequestHttx>> requests_;
    uint32_t timeout_ = 0;
    uint32_t bufferGrowSize_ = 0;
    uint32_t counter_ = 0;
};

}  // namespace NetEx
