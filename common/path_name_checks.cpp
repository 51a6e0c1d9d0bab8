#include "common/path_name_checks.h"

namespace {

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

NameProblem CheckSingleName(const std::string& name) {
    if (name.empty())
        return NameProblem::Empty;
    if (name == "." || name == "..")
        return NameProblem::DotName;
    for (char c : name) {
        if (IsSeparator(c))
            return NameProblem::Separator;
        if (IsControl(static_cast<unsigned char>(c)))
            return NameProblem::ControlCharacter;
    }
    return NameProblem::None;
}

NameProblem CheckRelativeName(const std::string& name) {
    if (name.empty())
        return NameProblem::Empty;
    if (IsSeparator(name.front()))
        return NameProblem::NotRelative;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end]))
            ++end;
        // An empty part (doubled or trailing separator) is refused like an empty name.
        const NameProblem problem = CheckSingleName(name.substr(start, end - start));
        if (problem != NameProblem::None)
            return problem;
        start = end + 1;
    }
    return NameProblem::None;
}

NameProblem CheckPathInsideFolder(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() <= folder.size() + 1 ||
        path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/')
        return NameProblem::OutsideFolder;
    return CheckRelativeName(path.substr(folder.size() + 1));
}

std::string DescribeNameProblem(NameProblem problem, const std::string& what,
                                const std::string& name) {
    const std::string quoted = "the " + what + " \"" + name + "\"";
    switch (problem) {
        case NameProblem::None:
            return quoted + " is acceptable";
        case NameProblem::Empty:
            return "the " + what + " is empty or has an empty part";
        case NameProblem::DotName:
            return quoted + " names a folder itself or its parent (\".\" or \"..\")";
        case NameProblem::Separator:
            return quoted + " holds a path separator; it must be a single name";
        case NameProblem::ControlCharacter:
            return "the " + what + " holds a control character";
        case NameProblem::NotRelative:
            return quoted + " starts at the root; it must lie below its folder";
        case NameProblem::OutsideFolder:
            return quoted + " does not lie below the installation folder";
    }
    return quoted + " is not acceptable";
}
