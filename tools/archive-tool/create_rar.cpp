/*
 * Builds a stored RAR archive of a folder in three steps: CollectFolderEntries reads and sorts the
 * folder's contents, WriteStoredRar encodes them in memory, and ReplaceFileAtomically writes the
 * result to the output path. Each failure prints one line on stderr and returns kExitError.
 * Nothing reaches the output path until the whole archive has been built in memory.
 */
#include <cstdio>

#include "common/archive/rar_writer.h"
#include "platform/files/replace_file.h"
#include "tools/archive-tool/commands.h"
#include "tools/archive-tool/folder_to_rar.h"

int RunCreateRar(const std::string& outPath, const std::string& folder) {
    std::vector<RarWriterEntry> entries;
    std::string error;
    if (!CollectFolderEntries(folder, entries, error)) {
        std::fprintf(stderr, "archive-tool: %s\n", error.c_str());
        return kExitError;
    }
    std::vector<uint8_t> archive;
    if (!WriteStoredRar(entries, archive)) {
        std::fprintf(stderr,
                     "archive-tool: cannot store the folder as RAR (a name or file too large)\n");
        return kExitError;
    }
    if (!plat::ReplaceFileAtomically(outPath, archive.data(), archive.size(), error)) {
        std::fprintf(stderr, "archive-tool: %s\n", error.c_str());
        return kExitError;
    }
    std::printf("%zu entries, %zu bytes written to %s\n", entries.size(), archive.size(),
                outPath.c_str());
    return 0;
}
