/*
 * Checks the names a record may carry. CheckPathInsideFolder strips the folder and its slash and
 * passes the rest to CheckRelativeName, which splits it with PathParts on either separator and
 * checks each part with CheckSingleName. The first problem found is returned, and
 * DescribeNameProblem turns it into text.
 */
#include "common/path_name_checks.h"

namespace {

// Only bytes below 0x20 and DEL count; the bytes of multi-byte UTF-8 characters are 0x80 or above
// and pass.
bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

std::vector<std::string> PathParts(const std::string& path, const char* separators) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find_first_of(separators, start);
        // With no further separator, substr(start, npos) takes the rest, so "a//b" gives "a", "",
        // "b" and "a/" ends with an empty part.
        parts.push_back(path.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

bool IsSameOrBelow(const std::string& path, const std::string& folder) {
    // "/opt/a2" against "/opt/a" matches as a prefix but fails here because the next character is
    // '2', not '/'.
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

NameProblem CheckSingleName(const std::string& name) {
    if (name.empty())
        return NameProblem::Empty;
    if (name == "." || name == "..")
        return NameProblem::DotName;
    for (char c : name) {
        if (IsSeparator(c))
            return NameProblem::Separator;
        // The cast keeps bytes above 0x7F from becoming negative chars that would compare below
        // 0x20.
        if (IsControl(static_cast<unsigned char>(c)))
            return NameProblem::ControlCharacter;
    }
    return NameProblem::None;
}

NameProblem CheckRelativeName(const std::string& name) {
    if (name.empty())
        return NameProblem::Empty;
    // Checked before splitting, so that a leading separator is reported as NotRelative rather than
    // as an empty first part.
    if (IsSeparator(name.front()))
        return NameProblem::NotRelative;
    // An empty part (doubled or trailing separator) is refused like an empty name.
    for (const std::string& part : PathParts(name, "/\\")) {
        const NameProblem problem = CheckSingleName(part);
        if (problem != NameProblem::None)
            return problem;
    }
    return NameProblem::None;
}

NameProblem CheckPathInsideFolder(const std::string& path, const std::string& folder) {
    // At least one character must follow the folder and a slash: with folder "/opt/a", "/opt/a"
    // and "/opt/a/" are both OutsideFolder, while "/opt/a/b" checks "b".
    if (folder.empty() || path.size() <= folder.size() + 1 || !IsSameOrBelow(path, folder))
        return NameProblem::OutsideFolder;
    return CheckRelativeName(path.substr(folder.size() + 1));
}

std::string DescribeNameProblem(NameProblem problem, const std::string& what,
                                const std::string& name) {
    // The texts for Empty and ControlCharacter leave the name out.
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
    // Reached only for a value that is none of the listed problems.
    return quoted + " is not acceptable";
}
