#pragma once
// One publication: scan the game folder, checksum every file, plan the packages, write the new
// ones, then the manifests, then (when asked) remove the packages nothing names any more.
#include <ostream>

#include "tools/publisher/publish_options.h"

// Returns the exit status: 0 published, 1 failed. Progress goes to `out`, problems to `err`.
int Publish(const PublishOptions& options, std::ostream& out, std::ostream& err);
