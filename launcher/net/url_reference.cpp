/*
 * Turns a reference into an absolute URL. Split breaks both texts into scheme, authority, path and
 * query, and ResolveUrlReference picks which parts come from the reference and which from the
 * base. MergePaths and RemoveDotSegments then build the path. The result is written back as
 * scheme, "://", authority, path and an optional query. Fragments are cut off by Split and never
 * reach the output.
 */
#include "launcher/net/url_reference.h"

#include <cctype>

namespace NetEx {

namespace {

struct Parts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
};

// Splits by the regular expression of RFC 3986 appendix B (the fragment is left out).
Parts Split(const std::string& text) {
    Parts parts;
    std::string rest = text.substr(0, text.find('#'));
    const size_t colon = rest.find(':');
    const size_t firstDelimiter = rest.find_first_of("/?");
    // A colon counts as the scheme separator only before any '/' or '?', and only after a
    // letter-led run of scheme characters. "a/b:c" and "1x:y" keep their colons in the path.
    if (colon != std::string::npos && colon > 0 &&
        (firstDelimiter == std::string::npos || colon < firstDelimiter) &&
        std::isalpha(static_cast<unsigned char>(rest[0]))) {
        bool valid = true;
        for (size_t i = 0; i < colon && valid; ++i) {
            const unsigned char c = static_cast<unsigned char>(rest[i]);
            valid = std::isalnum(c) || c == '+' || c == '-' || c == '.';
        }
        if (valid) {
            parts.scheme = rest.substr(0, colon);
            rest.erase(0, colon + 1);
        }
    }
    // The authority runs from after "//" to the next '/' or '?'. "//h?q" gives authority "h", an
    // empty path and query "q".
    if (rest.compare(0, 2, "//") == 0) {
        const size_t end = rest.find_first_of("/?", 2);
        parts.authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        rest.erase(0, end == std::string::npos ? rest.size() : end);
    }
    const size_t question = rest.find('?');
    if (question != std::string::npos) {
        // An empty query after '?' stays present as an empty string, not nullopt, so a reference
        // of "?" writes a bare "?" back.
        parts.query = rest.substr(question + 1);
        rest.erase(question);
    }
    parts.path = rest;
    return parts;
}

// Section 5.2.4.
std::string RemoveDotSegments(std::string input) {
    std::string output;
    while (!input.empty()) {
        // Each pass either strips a leading dot segment or moves one segment to output.
        // "/a/b/../c/./d" ends as "/a/c/d".
        if (input.compare(0, 3, "../") == 0) {
            input.erase(0, 3);
        } else if (input.compare(0, 2, "./") == 0) {
            input.erase(0, 2);
        } else if (input.compare(0, 3, "/./") == 0) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.compare(0, 4, "/../") == 0 || input == "/..") {
            // "/.." also drops output's last segment. Above the root there is nothing left to
            // drop, so "/../x" gives "/x".
            input = input.size() == 3 ? "/" : input.substr(3);
            const size_t slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            const size_t next = input.find('/', input[0] == '/' ? 1 : 0);
            output += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return output;
}

// Section 5.2.3.
std::string MergePaths(const Parts& base, const std::string& reference) {
    // A base with an authority and an empty path merges as if its path were "/".
    if (base.authority && base.path.empty())
        return "/" + reference;
    // Everything after the base path's last '/' is replaced: base "/a/b" and reference "c" give
    // "/a/c". With no '/' the reference stands alone.
    const size_t slash = base.path.rfind('/');
    return (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) +
           reference;
}

}  // namespace

std::optional<std::string> ResolveUrlReference(const std::string& base,
                                               const std::string& reference) {
    for (char c : reference) {
        const auto byte = static_cast<unsigned char>(c);
        // Blanks and control bytes refuse the reference outright; bytes above 0x7F pass.
        if (byte <= 0x20 || byte == 0x7F)
            return std::nullopt;
    }
    const Parts from = Split(base);
    if (!from.scheme || !from.authority || from.authority->empty())
        return std::nullopt;
    const Parts ref = Split(reference);
    Parts target;
    // A reference with its own scheme is taken whole, query included, even without authority.
    // "mailto:x" therefore reaches the check below and is rejected there.
    if (ref.scheme) {
        target = ref;
        target.path = RemoveDotSegments(ref.path);
    } else {
        target.scheme = from.scheme;
        if (ref.authority) {
            target.authority = ref.authority;
            target.path = RemoveDotSegments(ref.path);
            target.query = ref.query;
        } else {
            target.authority = from.authority;
            if (ref.path.empty()) {
                target.path = from.path;
                target.query = ref.query ? ref.query : from.query;
            } else {
                target.path =
                    RemoveDotSegments(ref.path[0] == '/' ? ref.path : MergePaths(from, ref.path));
                target.query = ref.query;
            }
        }
    }
    if (!target.authority || target.authority->empty())
        return std::nullopt;
    std::string out = *target.scheme + "://" + *target.authority;
    out += target.path.empty() ? "/" : target.path;
    if (target.query)
        out += "?" + *target.query;
    return out;
}

}  // namespace NetEx
