#pragma once
// The corpus table: which archives must open, be refused or fail, and the CRC-32 and size of
// each regular file an "ok" archive holds.
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_env.h"

namespace rartest {

struct ExpectedArchive {
    std::string file;
    std::string verdict;  // "ok", "reject" or "bad"
    // Name with "\\" separators -> (CRC-32, size).
    std::map<std::string, std::pair<uint32_t, uint64_t>> files;
};

inline std::string BackslashName(std::string name) {
    for (char& c : name) {
        if (c == '/')
            c = '\\';
    }
    return name;
}

inline std::filesystem::path RarCorpusDir() {
    return testenv::CorpusDir() / "rar";
}

inline std::vector<ExpectedArchive> LoadExpectedArchives() {
    std::vector<ExpectedArchive> rows;
    std::ifstream in(RarCorpusDir() / "EXPECTED.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        ExpectedArchive row;
        std::string entries;
        std::getline(fields, row.file, '\t');
        std::getline(fields, row.verdict, '\t');
        std::getline(fields, entries);
        std::istringstream list(entries);
        std::string item;
        while (std::getline(list, item, '|')) {
            const size_t eq = item.rfind('=');
            const size_t slash = item.rfind('/');
            if (eq == std::string::npos || slash == std::string::npos || slash < eq)
                continue;
            const uint32_t crc =
                static_cast<uint32_t>(std::stoul(item.substr(eq + 1, slash - eq - 1), nullptr, 16));
            const uint64_t size = std::stoull(item.substr(slash + 1));
            row.files[BackslashName(item.substr(0, eq))] = {crc, size};
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A readable test name from an archive file name.
inline std::string ParamName(const std::string& file) {
    std::string name;
    for (char c : file)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

}  // namespace rartest
