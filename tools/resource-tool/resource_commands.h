#pragma once
// The commands of resource-tool, each writing its output and errors to the given streams and
// returning the process exit code.
#include <iosfwd>
#include <string>
#include <vector>

int RunResourceTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
