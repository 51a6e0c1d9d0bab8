/*
 * Builds a gzip stream of any number of zero bytes by feeding deflate the same zero-filled
 * megabyte again and again, so the whole run is never held in memory.
 */
#include "tests/support/gzip_zeros.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace testenv {

std::string GzipOfZeros(uint64_t zeroBytes) {
    z_stream stream{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    const std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> out(1 << 16);
    std::string gzip;
    uint64_t left = zeroBytes;
    int flush = Z_NO_FLUSH;
    do {
        const uint64_t take = std::min<uint64_t>(left, zeros.size());
        stream.next_in = const_cast<Bytef*>(zeros.data());
        stream.avail_in = static_cast<uInt>(take);
        left -= take;
        // Z_FINISH goes with the last piece. For 0 bytes the first pass already finishes, which
        // gives a valid gzip of an empty body; 3 MiB takes three passes.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            gzip.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return gzip;
}

}  // namespace testenv
