#pragma once
// Listing of a folder that is already open, shared by the path and the handle forms.
#include <vector>

#include "platform/files/folder_listing.h"

namespace plat {

// Lists the folder open at fd and closes fd in every case.
bool ListOpenFolder(int fd, std::vector<FolderEntry>& out);

}  // namespace plat
