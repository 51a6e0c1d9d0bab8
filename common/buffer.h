#pragma once
// Growable byte buffer shared by the network layer, the server-URL list, the package readers and
// the enciphered log. Failures are reported through results; a failed operation leaves length
// and content unchanged.
#include <cstdint>
#include <string>

class CBufferBase {
public:
    virtual ~CBufferBase() = default;
    virtual bool SetCapacity(uint32_t capacity) = 0;
    virtual uint32_t Append(const void* source, uint32_t count) = 0;
    virtual void Release();
    virtual void Clear();
    virtual bool EnsureFree(uint32_t count);

protected:
    uint32_t capacity_ = 0;
    uint32_t length_ = 0;
    uint8_t* data_ = nullptr;
    uint32_t growthStep_ = 0;
};

class CBuffer : public CBufferBase {
public:
    CBuffer() = default;
    explicit CBuffer(uint32_t capacity);
    CBuffer(const CBuffer& other);
    CBuffer& operator=(const CBuffer& other);
    ~CBuffer() override;

    bool SetCapacity(uint32_t capacity) override;
    uint32_t Append(const void* source, uint32_t count) override;
    void Release() override;
    virtual void CopyOut(void* destination, uint32_t count) const;
    virtual void TakeOver(CBuffer& other);
    virtual int32_t Find(uint8_t value) const;
    virtual uint8_t* GetData() const { return data_; }
    virtual uint8_t* GetAt(uint32_t index) const;
    virtual uint32_t GetLength() const { return length_; }
    virtual uint32_t GetFree() const { return capacity_ - length_; }
    virtual uint8_t* GetWritePtr(uint32_t count);
    virtual bool Commit(uint32_t count);
    virtual void ToString(std::string& out) const;
    virtual void ToWString(std::wstring& out) const;
    virtual uint8_t* TerminateA();
    virtual uint8_t* TerminateW();
    // XORs [offset, offset+count) with the key stream starting at keyPosition; returns the next
    // key position so a later call continues the stream, or -1 (nothing changed) on bad ranges.
    virtual int32_t XorRange(uint32_t offset, uint32_t count, const uint8_t* key,
                             uint32_t keyLength, uint32_t keyPosition);

    bool AppendZeros(uint32_t count);
    uint32_t GetCapacity() const { return capacity_; }
    void SetGrowthStep(uint32_t step) { growthStep_ = step; }
    uint32_t GetGrowthStep() const { return growthStep_; }
};
