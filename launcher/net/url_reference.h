#pragma once
// Resolves a reference (a redirect's Location) against the absolute URL it was received for, as
// RFC 3986 section 5 does it: a scheme-relative, absolute-path, relative-path or query-only
// reference takes what it lacks from the base, and dot segments are removed. The fragment is
// dropped: it is never sent.
#include <optional>
#include <string>

namespace NetEx {

// The absolute target URL; empty when the base is not absolute ("scheme://authority...") or the
// reference holds a blank or control character.
std::optional<std::string> ResolveUrlReference(const std::string& base,
                                               const std::string& reference);

}  // namespace NetEx
