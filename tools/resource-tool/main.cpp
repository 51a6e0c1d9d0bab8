// resource-tool: lists, extracts and replaces the resources of a built launcher, fills its
// placeholder slots and prints its checksum.
#include <iostream>

#include "tools/resource-tool/resource_commands.h"

int main(int argc, char** argv) {
    return RunResourceTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
