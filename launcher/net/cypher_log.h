#pragma once
// A network log that, given a key, writes its file as chunks of raw-deflated text enciphered with
// Blowfish-CBC: each chunk is "ZCL1", its length (little-endian, 0 while being written) and the
// payload of one opening.
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/net/net_log.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct z_stream_s z_stream;

namespace NetEx {

class CCypherLog : public CLog {
public:
    CCypherLog() = default;
    ~CCypherLog() override;

    void Write(const void* bytes, uint32_t length) override;
    bool Close() override;
    // Opens the file; with a key, finishes the last chunk of an earlier opening (or moves a file
    // that is not a chunk file aside) and starts a new enciphered chunk.
    virtual bool OpenEnciphered(const std::string& path, const uint8_t* key, uint32_t keyLength,
                                uint32_t bufferSize);

    bool IsEnciphered() const { return cipher_ != nullptr; }

private:
    bool WalkChunks();
    void WriteEnciphered(const uint8_t* bytes, uint32_t length);
    void Encipher(const uint8_t* bytes, size_t length);
    void EndEnciphered();

    EVP_CIPHER_CTX* cipher_ = nullptr;
    std::vector<uint8_t> cipherOut_;
    z_stream* deflate_ = nullptr;
    std::vector<uint8_t> deflateOut_;
};

// Where the text of an enciphered log stopped short: a chunk whose writer never finished it (a
// log still being written, or a crash), whose text is given up to its last whole piece.
struct NetLogGap {
    uint64_t chunkOffset = 0;
    // Bytes of text the chunk gave before it stopped.
    uint64_t textBytes = 0;
};

// Turns an enciphered log back into its text; false with a reason for a file that is not one or
// a wrong key. A chunk that was never finished gives what it holds, and is named in `gaps`.
bool DecipherNetLog(const std::vector<uint8_t>& file, const std::vector<uint8_t>& key,
                    std::string& text, std::string& error, std::vector<NetLogGap>* gaps = nullptr);

}  // namespace NetEx
