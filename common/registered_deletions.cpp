/*
 * Keeps a mutex-guarded list of absolute paths to remove at the end of the run.
 * RegisterForDeletion adds a path and logs the outcome; DeleteRegisteredFiles takes the whole list
 * and removes each name.
 */
#include "common/registered_deletions.h"

#include <mutex>
#include <vector>

#include "common/log.h"
#include "platform/files/file.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_paths;

}  // namespace

bool RegisterForDeletion(const std::string& path) {
    // Only names starting with "/" are kept; a refused path is still logged.
    const bool ok = !path.empty() && path[0] == '/';
    if (ok) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_paths.push_back(path);
    }
    if (g_pLog)
        g_pLog->WriteLine("Register '" + path + "' for deletion " + (ok ? "successful" : "fail") +
                          ".");
    return ok;
}

int DeleteRegisteredFiles() {
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The swap empties the shared list under the lock, so the removals run without holding it
        // and a second call finds nothing left.
        paths.swap(g_paths);
    }
    int failed = 0;
    for (const std::string& path : paths) {
        if (!plat::RemoveFileName(path))
            ++failed;
    }
    return failed;
}
