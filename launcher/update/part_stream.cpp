/*
 * Turns a part stream into a sink that hands each piece to the unpacker's part file and counts the
 * bytes stored.
 */
#include "launcher/update/part_stream.h"

#include "common/buffer.h"
#include "launcher/update/unpacker_thread.h"

PartSink StreamPartsTo(std::shared_ptr<PartStream> stream) {
    return [stream = std::move(stream)](CBuffer& piece) {
        const uint32_t length = piece.GetLength();
        // A refusal sticks, so no later piece is appended after one that was lost.
        if (stream->refused || !stream->unpacker->addFilePart(stream->partFile, &piece, length)) {
            stream->refused = true;
            return false;
        }
        stream->stored += length;
        return true;
    };
}
