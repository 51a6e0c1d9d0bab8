// netlog-tool: turns an enciphered network log back into text, for support staff.
//   netlog-tool decipher LOG KEYHEX [OUT]   text to OUT, or to standard output
// A chunk its writer never finished (a crash, or a log still being written) gives the text it
// holds; the tool names where it stopped and exits with 3.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/net/cypher_log.h"

namespace {

int Usage() {
    std::cerr << "usage: netlog-tool decipher LOG KEYHEX [OUT]\n"
                 "  LOG     an enciphered network log (chunks starting with \"ZCL1\")\n"
                 "  KEYHEX  the log key as hexadecimal digits\n"
                 "  OUT     where the text goes (default: standard output)\n"
                 "Exit codes: 0 all deciphered; 1 not a log, wrong key or cannot write; 2 usage;\n"
                 "3 deciphered, but a chunk was never finished by its writer (a crash, or a log\n"
                 "  still being written): its text ends early, and where is said.\n";
    return 2;
}

// Each pair of characters is also tested with isxdigit, because "%2x" on its own would take a pair
// such as " f" or "+f". For example, "0aFF" gives the bytes 0x0A and 0xFF, and "abc" is refused
// for its odd length.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out) {
    if (text.empty() || text.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.substr(i, 2).c_str(), "%2x", &value) != 1 ||
            !std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        // Bytes are appended to out, and main passes an empty vector.
        out.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Only "decipher" is known, and it takes three or four arguments, counting the program name in
    // argc.
    if (argc < 4 || argc > 5 || std::string(argv[1]) != "decipher")
        return Usage();
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::cerr << "netlog-tool: cannot read " << argv[2] << "\n";
        return 1;
    }
    // The whole log is held in memory before deciphering starts.
    const std::vector<uint8_t> file(std::istreambuf_iterator<char>(in), {});
    std::vector<uint8_t> key;
    // A malformed key exits with 2, the usage code, rather than 1.
    if (!ParseHex(argv[3], key)) {
        std::cerr << "netlog-tool: the key must be hexadecimal digits in pairs\n";
        return 2;
    }
    std::string text;
    std::string error;
    std::vector<NetEx::NetLogGap> gaps;
    // If deciphering fails, the program exits with 1 and no text is written anywhere.
    if (!NetEx::DecipherNetLog(file, key, text, error, &gaps)) {
        std::cerr << "netlog-tool: " << argv[2] << ": " << error << "\n";
        return 1;
    }
    if (argc == 5) {
        std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
        out << text;
        // The stream is tested after writing, so a failure to open the file and a failure to write
        // to it both give exit code 1.
        if (!out) {
            std::cerr << "netlog-tool: cannot write " << argv[4] << "\n";
            return 1;
        }
    } else {
        std::cout << text;
    }
    // Gaps are reported on stderr after all the text, so standard output carries only the
    // deciphered text.
    for (const NetEx::NetLogGap& gap : gaps) {
        std::cerr << "netlog-tool: " << argv[2] << ": the chunk at offset " << gap.chunkOffset
                  << " was never finished by its writer; its text stops after " << gap.textBytes
                  << " bytes\n";
    }
    // Exit code 3 means the text was written, but at least one chunk ended early.
    return gaps.empty() ? 0 : 3;
}
