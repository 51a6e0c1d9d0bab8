// bench-game-maker: writes the game the performance harness publishes, or changes a share of its
// files the way a small patch would. The same size, file count and seed always give the same game.
//   bench-game-maker make DIR SIZE FILES   a game of SIZE bytes in FILES files
//   bench-game-maker change DIR PERCENT    rewrites PERCENT % of the files (at least one) of one
//                                          folder with new bytes of the same sizes
//   bench-game-maker blob FILE SIZE        one file of SIZE random bytes
//   bench-game-maker change-small DIR N    rewrites the N smallest files of one folder (new bytes,
//                                          same sizes) and prints their relative paths
//   bench-game-maker flip FILE OFFSET      inverts one byte of FILE in place
//   bench-game-maker zip-cost ZIP... -- NAME...
//                                          prints the bytes of the named entries' records, of the
//                                          directories of the packages holding them, and of those
//                                          packages whole
// Layout: a few large files in big/ (half the size, one of them compressible), the rest spread
// over ten folders of small files whose sizes span 1:256, one in three of them compressible text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kBigFiles = 4;
constexpr int kSmallFolders = 10;
constexpr size_t kBlock = 1 << 20;

// splitmix64: fast enough that writing the game costs about what the disk takes.
struct Random {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Unit() { return double(Next() >> 11) / double(1ull << 53); }
};

void FillRandom(Random& random, std::vector<char>& block, size_t size) {
    block.resize(size);
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        const uint64_t word = random.Next();
        std::memcpy(block.data() + at, &word, 8);
    }
    for (; at < size; ++at)
        block[at] = char(random.Next());
}

// Lines of words and numbers, about 3:1 under deflate.
void FillText(Random& random, std::vector<char>& block, size_t size) {
    static const char* const kWords[] = {"level", "spawn", "texture", "north", "gate",  "torch",
                                         "stone", "water", "enemy",   "chest", "bridge"};
    block.clear();
    block.reserve(size);
    char line[96];
    while (block.size() < size) {
        const int length = std::snprintf(line, sizeof line, "%s %s %llu %llu\n",
                                         kWords[random.Next() % 11], kWords[random.Next() % 11],
                                         static_cast<unsigned long long>(random.Next() % 100000),
                                         static_cast<unsigned long long>(random.Next() % 1000));
        block.insert(block.end(), line, line + length);
    }
    block.resize(size);
}

bool WriteFile(const fs::path& path, uint64_t size, bool text, Random& random) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block;
    for (uint64_t done = 0; out && done < size;) {
        const size_t step = size_t(std::min<uint64_t>(size - done, kBlock));
        if (text)
            FillText(random, block, step);
        else
            FillRandom(random, block, step);
        out.write(block.data(), std::streamsize(step));
        done += step;
    }
    out.close();
    if (!out) {
        std::cerr << "bench-game-maker: cannot write " << path << "\n";
        return false;
    }
    return true;
}

std::string SmallFolder(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "data%02d", index);
    return name;
}

std::string SmallName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.%s", index, index % 3 == 0 ? "txt" : "bin");
    return name;
}

int Make(const fs::path& dir, uint64_t size, int files) {
    if (files < kBigFiles + 1) {
        std::cerr << "bench-game-maker: at least " << kBigFiles + 1 << " files\n";
        return 2;
    }
    Random random{uint64_t(size) * 31 + uint64_t(files)};
    fs::create_directories(dir / "big");
    const uint64_t bigSize = size / 2 / kBigFiles;
    for (int i = 0; i < kBigFiles; ++i) {
        const std::string name = "archive" + std::to_string(i) + (i == 0 ? ".txt" : ".pak");
        if (!WriteFile(dir / "big" / name, bigSize, i == 0, random))
            return 1;
    }
    const int smallFiles = files - kBigFiles;
    const uint64_t smallBytes = size - bigSize * kBigFiles;
    // Log-uniform weights between 1 and 256, scaled to the bytes left.
    std::vector<double> weights(static_cast<size_t>(smallFiles));
    double sum = 0;
    for (double& weight : weights)
        sum += weight = std::exp(random.Unit() * std::log(256.0));
    uint64_t written = 0;
    for (int i = 0; i < smallFiles; ++i) {
        uint64_t fileSize = uint64_t(double(smallBytes) * weights[size_t(i)] / sum);
        if (i == smallFiles - 1)
            fileSize = smallBytes > written ? smallBytes - written : 0;
        const fs::path folder = dir / SmallFolder(i % kSmallFolders);
        fs::create_directories(folder);
        if (!WriteFile(folder / SmallName(i), fileSize, i % 3 == 0, random))
            return 1;
        written += fileSize;
    }
    return 0;
}

// A patch touches one area of the game: the first files of one folder.
int Change(const fs::path& dir, double percent) {
    std::vector<fs::path> all;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            all.push_back(entry.path());
    const auto wanted = std::max<size_t>(1, size_t(double(all.size()) * percent / 100.0));
    std::vector<fs::path> folder;
    for (const auto& path : all)
        if (path.parent_path().filename() == SmallFolder(3))
            folder.push_back(path);
    std::sort(folder.begin(), folder.end());
    if (folder.size() < wanted) {
        std::cerr << "bench-game-maker: the folder " << SmallFolder(3) << " holds too few files\n";
        return 1;
    }
    Random random{uint64_t(all.size()) * 7919 + 17};
    uint64_t bytes = 0;
    for (size_t i = 0; i < wanted; ++i) {
        const uint64_t size = fs::file_size(folder[i]);
        if (!WriteFile(folder[i], size, folder[i].extension() == ".txt", random))
            return 1;
        bytes += size;
    }
    std::cout << wanted << " files changed, " << bytes << " bytes\n";
    return 0;
}

int ChangeSmall(const fs::path& dir, size_t count) {
    std::vector<std::pair<uint64_t, fs::path>> folder;
    for (const auto& entry : fs::directory_iterator(dir / SmallFolder(3)))
        if (entry.is_regular_file() && entry.file_size() > 0)
            folder.emplace_back(entry.file_size(), entry.path());
    std::sort(folder.begin(), folder.end());
    if (folder.size() < count) {
        std::cerr << "bench-game-maker: the folder " << SmallFolder(3) << " holds too few files\n";
        return 1;
    }
    Random random{count * 104729 + 3};
    for (size_t i = 0; i < count; ++i) {
        const auto& [size, path] = folder[i];
        if (!WriteFile(path, size, path.extension() == ".txt", random))
            return 1;
        std::cout << fs::relative(path, dir).generic_string() << "\n";
    }
    return 0;
}

int Flip(const fs::path& file, uint64_t offset) {
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    char byte = 0;
    if (!io.seekg(std::streamoff(offset)) || !io.get(byte) || !io.seekp(std::streamoff(offset)) ||
        !io.put(char(~byte)) || !io.flush()) {
        std::cerr << "bench-game-maker: cannot flip byte " << offset << " of " << file << "\n";
        return 1;
    }
    return 0;
}

uint32_t Le(const std::string& b, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | uint8_t(b[at + size_t(i)]);
    return value;
}

// An entry's record runs from its local header to the next one (or the directory), as a reader
// fetching it by range needs it.
int ZipCost(const std::vector<std::string>& zips, const std::vector<std::string>& names) {
    uint64_t entries = 0, directories = 0, packages = 0;
    for (const std::string& zip : zips) {
        std::ifstream in(zip, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() < 22 || Le(bytes, bytes.size() - 22, 4) != 0x06054B50) {
            std::cerr << "bench-game-maker: " << zip << " is no ZIP without comment\n";
            return 1;
        }
        const size_t end = bytes.size() - 22;
        const size_t directory = end - Le(bytes, end + 12, 4);
        std::vector<std::pair<std::string, size_t>> records;
        std::vector<size_t> starts{directory};
        for (size_t at = directory; at + 46 <= end && Le(bytes, at, 4) == 0x02014B50;) {
            const size_t nameLength = Le(bytes, at + 28, 2);
            records.emplace_back(bytes.substr(at + 46, nameLength), Le(bytes, at + 42, 4));
            starts.push_back(records.back().second);
            at += 46 + nameLength + Le(bytes, at + 30, 2) + Le(bytes, at + 32, 2);
        }
        std::sort(starts.begin(), starts.end());
        bool holds = false;
        for (const auto& [name, start] : records) {
            if (std::find(names.begin(), names.end(), name) == names.end())
                continue;
            holds = true;
            entries += *std::upper_bound(starts.begin(), starts.end(), start) - start;
        }
        if (holds) {
            directories += bytes.size() - directory;
            packages += bytes.size();
        }
    }
    std::cout << entries << " " << directories << " " << packages << "\n";
    return 0;
}

bool ParseCount(const char* text, uint64_t& value) {
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    uint64_t first = 0, second = 0;
    if (command == "make" && argc == 5 && ParseCount(argv[3], first) &&
        ParseCount(argv[4], second) && second <= 1000000)
        return Make(argv[2], first, int(second));
    if (command == "change" && argc == 4 && ParseCount(argv[3], first) && first <= 100)
        return Change(argv[2], double(first));
    if (command == "blob" && argc == 4 && ParseCount(argv[3], first)) {
        Random random{first};
        return WriteFile(argv[2], first, false, random) ? 0 : 1;
    }
    if (command == "change-small" && argc == 4 && ParseCount(argv[3], first))
        return ChangeSmall(argv[2], size_t(first));
    if (command == "flip" && argc == 4 && ParseCount(argv[3], first))
        return Flip(argv[2], first);
    if (command == "zip-cost") {
        std::vector<std::string> zips, names;
        bool afterMark = false;
        for (int i = 2; i < argc; ++i) {
            if (!afterMark && std::string(argv[i]) == "--")
                afterMark = true;
            else
                (afterMark ? names : zips).push_back(argv[i]);
        }
        return ZipCost(zips, names);
    }
    std::cerr << "usage: bench-game-maker make DIR SIZE FILES | change DIR PERCENT | blob FILE "
                 "SIZE | change-small DIR N | flip FILE OFFSET | zip-cost ZIP... -- NAME...\n";
    return 2;
}
