#include "launcher/core/rights_probe.h"

#include <filesystem>

#include "common/file.h"
#include "platform/files/file.h"

bool ProbeFolderWritable(const std::string& folder) {
    const std::string probe = (std::filesystem::path(folder) / "$test.bat").string();
    // Other local users may write into an installation: a "$test.bat" left there could be a link
    // to someone's file. Remove whatever holds the name (a link goes, never its target) and claim
    // the name afresh; the read-only mark is then cleared through the handle of that create,
    // never by name.
    plat::RemoveFileName(probe);
    CFile file;
    if (!file.CreateNew(probe))
        return false;
    file.Handle().MakeWritable();
    file.Close();
    plat::RemoveFileName(probe);
    return true;
}
