#pragma once
// The identity of an open descriptor, shared by the file and the folder handles (internal to
// platform/).
#include "platform/files/file.h"

namespace plat {

// Device, inode, size and times of what fd holds open; false when fstat fails.
bool IdentityOfDescriptor(int fd, FileIdentity& out);

}  // namespace plat
