#pragma once
// What a request asks the test server to do wrong, read from its query arguments.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace testserver {

struct FaultPlan {
    // Answer with this Location and redirectCode instead of the file.
    std::optional<std::string> redirect;
    int redirectCode = 302;
    // Answer the file with this status (a 503 maintenance page is a file served with 503).
    std::optional<int> status;
    // Wait before the answer's head is sent.
    uint32_t delayMs = 0;
    // Stop sending for stallMs once stallAfter body bytes are out.
    uint32_t stallMs = 0;
    uint64_t stallAfter = 0;
    // Close the connection once this many body bytes are out.
    std::optional<uint64_t> closeAfter;
    // Answer 200 with the whole file even when a range is asked.
    bool ignoreRange = false;
    // Announce this Content-Length; fewer real bytes end with a closed connection.
    std::optional<uint64_t> announcedLength;
    // Compress the body with gzip (Content-Encoding: gzip).
    bool gzip = false;
    // Send at most this many body bytes per second (0: as fast as possible).
    uint64_t bytesPerSecond = 0;
    // Send one body byte, then wait this long, and so on (a link that barely moves).
    uint32_t trickleMs = 0;
    // Add this many filler header lines to the answer (CDNs send 30 to 60).
    uint32_t extraHeaders = 0;
    // Set this cookie ("NAME=VALUE") with the answer.
    std::optional<std::string> setCookie;
    // Send the file's bytes as they are, announced with this Content-Encoding (a prepared
    // compressed file).
    std::optional<std::string> contentEncoding;
    // Answer a range with the bytes this many places further on, under the Content-Range of the
    // bytes asked for (a server that answers the wrong range).
    uint64_t rangeShift = 0;
    // Serve this file of the root instead of the one asked for (a file that changed under the
    // same name).
    std::optional<std::string> servedFrom;
    // Answer with zero bytes that never end, without a length, instead of the file.
    bool endless = false;
};

// Reads the fault arguments; unknown names are ignored so that a test may carry its own.
// False with a message for a value that is not a number where one is needed.
bool ParseFaultPlan(const std::multimap<std::string, std::string>& args, FaultPlan& plan,
                    std::string& error);

// Text for --help.
const char* FaultHelp();

}  // namespace testserver
