// lso-tool: builds ".lso" string tables from their text form and prints them back.
//   lso-tool build SOURCE.txt OUT.lso   text form -> table
//   lso-tool dump TABLE.lso             table -> text form on stdout
//   lso-tool check SOURCE.txt TABLE.lso exit 1 when the table does not match the text form
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "common/file.h"
#include "launcher/config/language_lso.h"

namespace {

// The file is read whole as bytes. The result is false only when the file cannot be opened or the
// stream reports bad; stopping at the end of the file is success.
bool ReadAll(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// Usage errors exit with 2, and every other failure in this tool exits with 1.
int Usage() {
    std::cerr << "usage: lso-tool build SOURCE.txt OUT.lso | dump TABLE.lso | check SOURCE.txt "
                 "TABLE.lso\n";
    return 2;
}

// Parses the text form with ParseLsoSource. Errors are printed with the file's path in front.
bool LoadSource(const std::string& path, std::vector<std::string>& entries) {
    std::string text;
    std::string error;
    if (!ReadAll(path, text)) {
        std::cerr << "cannot read " << path << "\n";
        return false;
    }
    if (!ParseLsoSource(text, entries, &error)) {
        std::cerr << path << ": " << error << "\n";
        return false;
    }
    return true;
}

// Decodes the binary table with DecodeLso, which works on the bytes as read.
bool LoadTable(const std::string& path, std::vector<std::string>& entries) {
    std::string bytes;
    std::string error;
    if (!ReadAll(path, bytes)) {
        std::cerr << "cannot read " << path << "\n";
        return false;
    }
    if (!DecodeLso(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entries, &error)) {
        std::cerr << path << ": " << error << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Fewer than three arguments means there is no command or no file. Each branch below also
    // checks the exact count and otherwise falls through to Usage.
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    std::vector<std::string> entries;
    if (command == "build" && argc == 4) {
        if (!LoadSource(argv[2], entries))
            return 1;
        // The table is encoded whole in memory before WriteFileAtomic touches the target.
        const std::vector<uint8_t> bytes = EncodeLso(entries);
        const std::string target = argv[3];
        if (!WriteFileAtomic(target, bytes.data(), bytes.size())) {
            std::cerr << "cannot replace " << target << "\n";
            return 1;
        }
        std::cout << entries.size() << " entries written to " << target << "\n";
        return 0;
    }
    if (command == "dump" && argc == 3) {
        if (!LoadTable(argv[2], entries))
            return 1;
        std::cout << FormatLsoSource(entries);
        return 0;
    }
    // check parses both the text form and the table, and compares the resulting entry lists.
    if (command == "check" && argc == 4) {
        std::vector<std::string> table;
        if (!LoadSource(argv[2], entries) || !LoadTable(argv[3], table))
            return 1;
        // The lists are compared element by element in order. Text forms that parse to the same
        // entries therefore match the same table, while a change in count, order or content does
        // not.
        if (entries != table) {
            std::cerr << argv[3] << " does not match " << argv[2] << "\n";
            return 1;
        }
        return 0;
    }
    // An unknown command, or a known one with the wrong number of arguments, ends here.
    return Usage();
}
