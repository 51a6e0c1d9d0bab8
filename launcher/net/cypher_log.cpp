/*
 * Writes a network log either as plain text through CLog or, when a key is given, as a chain of
 * chunks, one per opening, each holding a raw deflate stream that is then enciphered with
 * Blowfish-CBC. OpenEnciphered seals the last chunk of an earlier opening through WalkChunks,
 * appends a new header with length 0 and sets up the cipher and the compressor. Each Write is
 * compressed with a sync flush and enciphered at once, so the file always ends on whole flushed
 * data except for the cipher's partial block. Close (and the destructor) adds the cipher's final
 * padded block. DecipherNetLog reads the chain back one chunk at a time.
 */
#include "launcher/net/cypher_log.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <cstring>
#include <mutex>

namespace NetEx {

namespace {

// Every chunk starts with these four bytes followed by a 32-bit little-endian length, eight header
// bytes in all.
constexpr uint8_t kMagic[4] = {'Z', 'C', 'L', '1'};
constexpr size_t kHeaderSize = 8;

// Blowfish lives in OpenSSL's legacy provider, which must be loaded (with the default one, so
// that loading it does not hide the others).
const EVP_CIPHER* BlowfishCbc() {
    // Initialised once; if the fetch fails, every later call gets null and no enciphered log can
    // be opened or read.
    static const EVP_CIPHER* cipher = [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
        return EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
    }();
    return cipher;
}

// The cipher is initialised in two steps because the key length has to be set before the key is
// given. The IV is all zero, so each chunk enciphers on its own from a fixed start. Null when
// Blowfish is unavailable or any step fails.
EVP_CIPHER_CTX* NewBlowfish(const uint8_t* key, uint32_t keyLength, bool encipher) {
    const EVP_CIPHER* type = BlowfishCbc();
    EVP_CIPHER_CTX* context = type ? EVP_CIPHER_CTX_new() : nullptr;
    const uint8_t iv[8] = {};
    if (context && EVP_CipherInit_ex(context, type, nullptr, nullptr, nullptr, encipher) == 1 &&
        EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(keyLength)) == 1 &&
        EVP_CipherInit_ex(context, nullptr, nullptr, key, iv, encipher) == 1)
        return context;
    EVP_CIPHER_CTX_free(context);
    return nullptr;
}

// Reads the chunk length in the little-endian order that WalkChunks writes it.
uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

CCypherLog::~CCypherLog() {
    // The qualified call ends the enciphered chunk before the file closes.
    CCypherLog::Close();
}

// Follows the chain of chunk headers from the start of the file, jumping by each stored length. A
// length of 0 marks the chunk an earlier opening left open: its length becomes file size minus its
// offset and the position moves to the end. When no header can be read at the current offset, the
// result is Rotate's.
bool CCypherLog::WalkChunks() {
    uint64_t offset = 0;
    for (;;) {
        uint8_t header[kHeaderSize];
        uint32_t got = 0;
        if (!file_.Seek(static_cast<int64_t>(offset)) || !file_.Read(header, kHeaderSize, &got) ||
            got != kHeaderSize || std::memcmp(header, kMagic, 4) != 0)
            return Rotate();  // the end of the file, or no chunk file at all
        const uint32_t length = ReadLe32(header + 4);
        if (length != 0) {
            offset += length;
            continue;
        }
        // The chunk of an earlier opening: it ends where the file ends.
        const uint32_t size = static_cast<uint32_t>(static_cast<uint64_t>(file_.Size()) - offset);
        const uint8_t bytes[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                                  uint8_t(size >> 24)};
        if (file_.Seek(static_cast<int64_t>(offset + 4)))
            (void)file_.Write(bytes, 4);
        return file_.Seek(file_.Size());
    }
}

bool CCypherLog::OpenEnciphered(const std::string& path, const uint8_t* key, uint32_t keyLength,
                                uint32_t bufferSize) {
    if (file_.IsValid())
        return false;
    const bool opened = OpenA(path);
    // Without a key, or when the file did not open, this is a plain log and the result is just
    // whether it opened.
    if (!key || keyLength == 0 || !opened)
        return opened;
    if (!WalkChunks())
        return false;
    // Length 0 until the next opening's WalkChunks fills it in.
    const uint8_t header[kHeaderSize] = {kMagic[0], kMagic[1], kMagic[2], kMagic[3], 0, 0, 0, 0};
    if (!file_.Seek(file_.Size()))
        return false;
    WriteRaw(header, kHeaderSize);
    cipher_ = NewBlowfish(key, keyLength, true);
    if (!cipher_)
        return false;
    // Both buffers hold at least 64 bytes, whatever bufferSize asks for.
    cipherOut_.assign(std::max<uint32_t>(bufferSize, 64), 0);
    deflateOut_.assign(std::max<uint32_t>(bufferSize, 64), 0);
    deflate_ = new z_stream{};
    // Level 9, windowBits -15 for a raw deflate stream without zlib header, which is what
    // InflateRaw expects, memLevel 9.
    if (deflateInit2(deflate_, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete deflate_;
        deflate_ = nullptr;
        return false;
    }
    return true;
}

void CCypherLog::Encipher(const uint8_t* bytes, size_t length) {
    // EVP_EncryptUpdate may give up to one block more than it takes, so input is fed in pieces of
    // buffer size minus block size: with 64 bytes and Blowfish's 8-byte block, 56 bytes in give at
    // most 63 out.
    const size_t block = static_cast<size_t>(EVP_CIPHER_CTX_block_size(cipher_));
    const size_t piece = cipherOut_.size() > block ? cipherOut_.size() - block : 1;
    while (length > 0) {
        const size_t take = std::min(length, piece);
        int produced = 0;
        if (EVP_EncryptUpdate(cipher_, cipherOut_.data(), &produced, bytes,
                              static_cast<int>(take)) != 1)
            return;
        WriteRaw(cipherOut_.data(), static_cast<size_t>(produced));
        bytes += take;
        length -= take;
    }
}

void CCypherLog::WriteEnciphered(const uint8_t* bytes, uint32_t length) {
    if (!deflate_)
        return;
    deflate_->next_in = const_cast<Bytef*>(bytes);
    deflate_->avail_in = length;
    do {
        deflate_->next_out = deflateOut_.data();
        deflate_->avail_out = static_cast<uInt>(deflateOut_.size());
        // A sync flush per write ends the output on a byte boundary with the 00 00 FF FF mark,
        // which is what lets EndsAsFinished recognise a finished chunk and lets an unfinished one
        // inflate up to its last write.
        const int result = deflate(deflate_, Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_BUF_ERROR)
            return;
        Encipher(deflateOut_.data(), deflateOut_.size() - deflate_->avail_out);
    } while (deflate_->avail_in > 0 || deflate_->avail_out == 0);
}

void CCypherLog::Write(const void* bytes, uint32_t length) {
    if (!cipher_)
        return CLog::Write(bytes, length);
    if (!file_.IsValid())
        return;
    // When largestBlock_ is set and exceeded, only its first largestBlock_ bytes are written,
    // followed by kTooLarge without its terminating NUL, but only if largestBlock_ is at least
    // that text's length.
    const bool cut = largestBlock_ != 0 && length > largestBlock_;
    WriteEnciphered(static_cast<const uint8_t*>(bytes), cut ? largestBlock_ : length);
    if (cut && largestBlock_ >= sizeof kTooLarge - 1)
        WriteEnciphered(reinterpret_cast<const uint8_t*>(kTooLarge), sizeof kTooLarge - 1);
}

void CCypherLog::EndEnciphered() {
    if (cipher_) {
        int produced = 0;
        // The final call writes the padded last block; it must come before the file is closed and
        // before the context is freed.
        if (EVP_EncryptFinal_ex(cipher_, cipherOut_.data(), &produced) == 1)
            WriteRaw(cipherOut_.data(), static_cast<size_t>(produced));
        EVP_CIPHER_CTX_free(cipher_);
        cipher_ = nullptr;
    }
    if (deflate_) {
        deflateEnd(deflate_);
        delete deflate_;
        deflate_ = nullptr;
    }
}

bool CCypherLog::Close() {
    // The final block has to reach the file while it is still open.
    EndEnciphered();
    return CLog::Close();
}

namespace {

// A chunk finished by its writer ends with the cipher's padding, behind the last sync flush of
// the compressed stream (00 00 FF FF) or with no compressed byte at all.
bool EndsAsFinished(std::vector<uint8_t>& plain) {
    // The 8 here is Blowfish's block size. Padding is checked by hand because DecipherNetLog turns
    // OpenSSL's padding check off. For example, 16 bytes ending in 00 00 FF FF 04 04 04 04 have
    // pad 4 and end 12, with the mark at bytes 8 to 11. On success the padding is cut off; on
    // failure plain is left as it was.
    if (plain.empty() || plain.size() % 8 != 0)
        return false;
    const uint8_t pad = plain.back();
    if (pad == 0 || pad > 8)
        return false;
    for (size_t i = plain.size() - pad; i < plain.size(); ++i) {
        if (plain[i] != pad)
            return false;
    }
    static const uint8_t kSyncMark[4] = {0x00, 0x00, 0xFF, 0xFF};
    const size_t end = plain.size() - pad;
    if (end != 0 && (end < 4 || std::memcmp(&plain[end - 4], kSyncMark, 4) != 0))
        return false;
    plain.resize(end);
    return true;
}

// Inflates the raw deflate stream as far as it goes; false when it is no deflate stream.
bool InflateRaw(const std::vector<uint8_t>& compressed, std::string& text) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::vector<uint8_t> out(64 * 1024);
    int result = Z_OK;
    do {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        // Text is appended even when inflate fails, and the loop stops at the first result other
        // than Z_OK.
        result = inflate(&stream, Z_SYNC_FLUSH);
        text.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
    } while (result == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
    inflateEnd(&stream);
    // Z_BUF_ERROR means the input ran out with no further progress, which is how an unfinished
    // chunk ends; that still counts as success.
    return result == Z_OK || result == Z_BUF_ERROR || result == Z_STREAM_END;
}

}  // namespace

bool DecipherNetLog(const std::vector<uint8_t>& file, const std::vector<uint8_t>& key,
                    std::string& text, std::string& error, std::vector<NetLogGap>* gaps) {
    text.clear();
    if (gaps)
        gaps->clear();
    if (key.empty()) {
        error = "no key";
        return false;
    }
    size_t offset = 0;
    while (offset < file.size()) {
        if (file.size() - offset < kHeaderSize || std::memcmp(&file[offset], kMagic, 4) != 0) {
            error = "no chunk at offset " + std::to_string(offset);
            return false;
        }
        const uint32_t length = ReadLe32(&file[offset + 4]);
        // Length 0 is the chunk still being written, running to the end of the file.
        const size_t end = length == 0 ? file.size() : offset + length;
        // A nonzero length below 8 would cover less than a header and would not move offset
        // forward, so it is rejected along with lengths running past the file.
        if (end > file.size() || end < offset + kHeaderSize) {
            error = "chunk at offset " + std::to_string(offset) + " runs past the end";
            return false;
        }
        // A new cipher for each chunk, because each chunk was enciphered from the zero IV.
        EVP_CIPHER_CTX* cipher = NewBlowfish(key.data(), static_cast<uint32_t>(key.size()), false);
        if (!cipher) {
            error = "Blowfish is not available";
            return false;
        }
        // Without padding checks, so that a chunk its writer never finished (no final block, or
        // cut in the middle of a block) still gives its whole blocks.
        EVP_CIPHER_CTX_set_padding(cipher, 0);
        const size_t payload = end - offset - kHeaderSize;
        // Only whole 8-byte blocks are deciphered; a chunk cut mid-block loses its trailing bytes
        // and cannot count as finished. The 16 extra bytes give the cipher room for its output.
        const size_t whole = payload - payload % 8;
        std::vector<uint8_t> plain(whole + 16);
        int produced = 0;
        const bool updated =
            EVP_DecryptUpdate(cipher, plain.data(), &produced, &file[offset + kHeaderSize],
                              static_cast<int>(whole)) == 1;
        EVP_CIPHER_CTX_free(cipher);
        plain.resize(updated ? static_cast<size_t>(produced) : 0);
        // An unfinished chunk keeps whatever trails its last flush, and InflateRaw goes only as
        // far as those bytes allow.
        const bool finished = whole == payload && EndsAsFinished(plain);
        std::string chunkText;
        // A wrong key gives bytes that inflate refuses.
        if (!updated || !InflateRaw(plain, chunkText)) {
            error = "chunk at offset " + std::to_string(offset) + " does not decipher (wrong key?)";
            return false;
        }
        if (!finished && gaps)
            gaps->push_back(NetLogGap{offset, chunkText.size()});
        text += chunkText;
        offset = end;
    }
    return true;
}

}  // namespace NetEx
