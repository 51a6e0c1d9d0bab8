#pragma once
// The names of a path between its slashes, for walks that go one name at a time.
#include <string>
#include <vector>

namespace plat {

// Empty names (doubled, leading or trailing slashes) are left out.
inline std::vector<std::string> PathNames(const std::string& path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

}  // namespace plat
