/*
 * Runs libunarr over one archive, opened on first use from memory or from a path. SeekEntry moves
 * the library's entry cursor forward until it reaches a block offset, and Decode pulls that
 * entry's bytes in chunks and hands them to a sink. The cursor moves only forward, so an entry
 * already passed cannot be reached again. Lines the library prints on stderr while it works are
 * captured and added to the error text.
 */
#include "common/archive/rar_decoder.h"

#include <unarr.h>

#include <algorithm>
#include <regex>
#include <vector>

#include "platform/process/library_chatter.h"

namespace {

// Output is handed on in pieces of at most this much.
constexpr uint64_t kChunk = 256u << 10;

// The decoder's own explanation of its failure: the last warning it printed,
// "! file.c:123: text", becomes "text". Its progress lines ("- ...") explain nothing. Empty when
// it warned of nothing.
std::string DecoderReason(const plat::LibraryChatterCapture& capture) {
    // Example: "! rar.c:123: bad data" yields "bad data"; the file and line part is optional.
    static const std::regex warning(R"(^! (?:[^ :]+:[0-9]+:? )?(.*)$)");
    const std::vector<std::string> lines = capture.Lines();
    // Scanning from the end finds the last warning, which is usually the one nearest the failure.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::smatch match;
        if (std::regex_match(*line, match, warning))
            return match[1].str();
    }
    return {};
}

std::string WithReason(std::string text, const plat::LibraryChatterCapture& capture) {
    const std::string reason = DecoderReason(capture);
    return reason.empty() ? text : text + ": " + reason;
}

}  // namespace

CRarDecoder::CRarDecoder(const uint8_t* archive, size_t size) : archive_(archive), size_(size) {}

CRarDecoder::CRarDecoder(std::string path) : path_(std::move(path)) {}

CRarDecoder::~CRarDecoder() {
    if (reader_)
        ar_close_archive(reader_);
    if (stream_)
        ar_close(stream_);
}

bool CRarDecoder::SeekEntry(uint64_t blockOffset, std::string& error) {
    // The library explains failures only on stderr: its lines become part of our error text.
    plat::LibraryChatterCapture capture;
    // Opened once; if the stream opens but the reader does not, stream_ stays set and the
    // destructor closes it.
    if (!reader_) {
        stream_ = path_.empty() ? ar_open_memory(archive_, size_) : ar_open_file(path_.c_str());
        reader_ = stream_ ? ar_open_rar_archive(stream_) : nullptr;
        if (!reader_) {
            error = WithReason("the decoder cannot read this archive", capture);
            return false;
        }
    }
    for (;;) {
        // While the cursor sits on an entry, its offset is compared first, so asking for the
        // current entry again does not parse past it. Example: cursor at 500 and a request for 300
        // breaks out and fails.
        if (atEntry_) {
            const auto offset = static_cast<uint64_t>(ar_entry_get_offset(reader_));
            if (offset == blockOffset)
                return true;
            if (offset > blockOffset)
                break;
        }
        atEntry_ = ar_parse_entry(reader_);
        if (!atEntry_)
            break;
    }
    error = WithReason("the decoder cannot find the entry at offset " + std::to_string(blockOffset),
                       capture);
    return false;
}

bool CRarDecoder::Decode(uint64_t blockOffset, uint64_t size, const ByteSink& sink,
                         std::string& error, bool* refused) {
    if (refused)
        *refused = false;
    if (!SeekEntry(blockOffset, error))
        return false;
    // A size mismatch means the decoder and the block walker read different headers, so nothing is
    // decoded.
    if (ar_entry_get_size(reader_) != size) {
        error = "the decoder disagrees about the entry's size";
        return false;
    }
    plat::LibraryChatterCapture capture;
    // A zero-size entry gets an empty buffer, and the loop below never runs.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min(size, kChunk)));
    for (uint64_t left = size; left > 0;) {
        const auto step = static_cast<size_t>(std::min(left, kChunk));
        if (!ar_entry_uncompress(reader_, piece.data(), step)) {
            error = WithReason("the entry's data cannot be decoded", capture);
            return false;
        }
        if (!sink(piece.data(), step)) {
            error = "the entry's bytes were refused";
            if (refused)
                *refused = true;
            return false;
        }
        left -= step;
    }
    return true;
}
