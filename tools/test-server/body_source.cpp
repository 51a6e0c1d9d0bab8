/*
 * Supplies response body bytes from one of two sources behind the same offset-and-length Read: an
 * open file, read by seeking on each call, or a string held in memory. GzipCompress turns a whole
 * input into one gzip stream in a single pass, and ServeFile wraps its result back into an
 * in-memory source.
 */
#include "tools/test-server/body_source.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>

namespace testserver {

std::shared_ptr<BodySource> BodySource::FromFile(const std::string& path) {
    auto source = std::make_shared<BodySource>();
    source->file_.open(path, std::ios::binary);
    std::error_code ec;
    // The size is taken once, at open, and Read clamps every request against it, so a file that
    // grows later is served only up to this size.
    source->size_ = std::filesystem::file_size(path, ec);
    // A failed open or a failed size query yields nullptr, which ServeFile answers with 404.
    if (!source->file_ || ec)
        return nullptr;
    return source;
}

std::shared_ptr<BodySource> BodySource::FromText(std::string text) {
    auto source = std::make_shared<BodySource>();
    source->size_ = text.size();
    source->text_ = std::move(text);
    source->inMemory_ = true;
    return source;
}

std::string BodySource::Read(uint64_t offset, size_t want) {
    if (offset >= size_)
        return {};
    // Clamped to the bytes left: with size_ 100, offset 90 and want 50, want becomes 10.
    want = static_cast<size_t>(std::min<uint64_t>(want, size_ - offset));
    if (inMemory_)
        return text_.substr(static_cast<size_t>(offset), want);
    std::string out(want, '\0');
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(out.data(), static_cast<std::streamsize>(want));
    out.resize(static_cast<size_t>(std::max<std::streamsize>(file_.gcount(), 0)));
    // Clears the eof and fail bits a short read leaves set, so that the next call's seekg and read
    // are not refused.
    file_.clear();
    return out;
}

std::string GzipCompress(const std::string& input) {
    z_stream stream{};
    // 16 + 15 window bits asks zlib for the gzip wrapper.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives an upper bound for the compressed size, so one deflate call with Z_FINISH
    // can write the whole stream into this buffer.
    std::string out(deflateBound(&stream, input.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Trimmed to the bytes deflate actually wrote.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace testserver
