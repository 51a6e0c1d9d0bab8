#include "launcher/net/url_components.h"

#include <cctype>

#include "platform/http_engine.h"

namespace NetEx {

namespace {

struct Cracked {
    std::string schemeName;
    int32_t scheme = eUrlScheme_Unknown;
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
    std::string path;
    std::string extra;
};

struct KnownScheme {
    const char* name;
    int32_t number;
    uint16_t defaultPort;
};
// Names are lowercase because FindScheme lowers only the input side. A default port of 0 means
// none, so an explicit port on a file URL is always written back.
constexpr KnownScheme kSchemes[] = {
    {"http", eUrlScheme_Http, 80},
    {"https", eUrlScheme_Https, 443},
    {"ftp", eUrlScheme_Ftp, 21},
    {"file", eUrlScheme_File, 0},
};

const KnownScheme* FindScheme(const std::string& name) {
    for (const KnownScheme& scheme : kSchemes) {
        if (name.size() == std::char_traits<char>::length(scheme.name)) {
            bool same = true;
            for (size_t i = 0; i < name.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(name[i])) == scheme.name[i];
            if (same)
                return &scheme;
        }
    }
    return nullptr;
}

uint16_t DefaultPort(int32_t scheme) {
    for (const KnownScheme& known : kSchemes) {
        if (known.number == scheme)
            return known.defaultPort;
    }
    return 0;
}

// Splits "scheme://[user[:password]@]host[:port][/path][?|#extra]". Returns 0 or the service's
// error number: 12006 without a known scheme, 12005 for a broken authority.
uint32_t Crack(const std::string& text, Cracked& out) {
    const size_t colon = text.find(':');
    // The scheme must be followed directly by "://". "mailto:x" or "http:/x" fail here with the
    // unrecognized-scheme error, which SetUrl takes as the cue to retry.
    if (colon == std::string::npos || colon == 0 || text.compare(colon, 3, "://") != 0)
        return plat::kHttpErrorUnrecognizedScheme;
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return plat::kHttpErrorUnrecognizedScheme;
    }
    const KnownScheme* scheme = FindScheme(text.substr(0, colon));
    if (!scheme)
        return plat::kHttpErrorUnrecognizedScheme;
    out.schemeName = text.substr(0, colon);
    out.scheme = scheme->number;
    const size_t authorityStart = colon + 3;
    // The authority ends at the first '/', '?' or '#'. With none of them, authorityEnd is npos and
    // substr takes the rest of the text.
    const size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    std::string authority = text.substr(authorityStart, authorityEnd - authorityStart);
    const size_t rest = authorityEnd == std::string::npos ? text.size() : authorityEnd;
    const size_t extraStart = text.find_first_of("?#", rest);
    out.path = text.substr(rest, extraStart - rest);
    out.extra = extraStart == std::string::npos ? "" : text.substr(extraStart);
    // rfind takes the last '@', so an '@' inside the user or password stays in the credentials.
    // The first ':' then splits user from password.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string credentials = authority.substr(0, at);
        authority.erase(0, at + 1);
        const size_t split = credentials.find(':');
        out.user = credentials.substr(0, split);
        if (split != std::string::npos)
            out.password = credentials.substr(split + 1);
    }
    // A bracketed IPv6 literal keeps its colons.
    const size_t bracket = authority.rfind(']');
    // After a ']' only a colon past it counts as the port colon. "[::1]:8080" gives host "[::1]",
    // brackets kept, and port 8080.
    const size_t portColon = authority.find(':', bracket == std::string::npos ? 0 : bracket);
    out.host = authority.substr(0, portColon);
    out.port = scheme->defaultPort;
    if (portColon != std::string::npos) {
        const std::string port = authority.substr(portColon + 1);
        // An empty port after ':' is refused, as is a port of more than five characters. "99999"
        // passes the length test but fails the 65535 check below.
        if (port.empty() || port.size() > 5)
            return plat::kHttpErrorInvalidUrl;
        uint32_t value = 0;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return plat::kHttpErrorInvalidUrl;
            value = value * 10 + static_cast<uint32_t>(c - '0');
        }
        if (value > 65535)
            return plat::kHttpErrorInvalidUrl;
        out.port = static_cast<uint16_t>(value);
    }
    if (out.host.empty() && scheme->number != eUrlScheme_File)
        return plat::kHttpErrorInvalidUrl;
    return 0;
}

}  // namespace

void CUrlComponents::Clear() {
    *this = CUrlComponents();
}

bool CUrlComponents::SetUrl(const std::string& text) {
    Clear();
    // Empty text is accepted and leaves every field cleared.
    if (text.empty())
        return true;
    if (text.size() > kMaxUrlInput)
        return false;
    Cracked cracked;
    uint32_t error = Crack(text, cracked);
    int32_t scheme = cracked.scheme;
    // A success with an empty host, which Crack allows only for file, is handled like an unknown
    // scheme and goes through the retries below.
    if (error == 0 && cracked.host.empty())
        error = plat::kHttpErrorUnrecognizedScheme;
    if (error == plat::kHttpErrorUnrecognizedScheme) {
        cracked = Cracked();
        error = Crack("http://" + text, cracked);
        scheme = eUrlScheme_Implied;
        if (error == plat::kHttpErrorInvalidUrl) {
            // A path without host: crack it under a dummy host, then forget that host.
            cracked = Cracked();
            error = Crack("http://0" + text, cracked);
            cracked.host.clear();
            cracked.port = 0;
            cracked.schemeName.clear();
            scheme = eUrlScheme_Relative;
        } else {
            cracked.schemeName.clear();
        }
    }
    if (error != 0) {
        Clear();
        return false;
    }
    schemeName_ = cracked.schemeName;
    scheme_ = scheme;
    host_ = cracked.host;
    port_ = cracked.port;
    user_ = cracked.user;
    password_ = cracked.password;
    path_ = cracked.path;
    if (!path_.empty() && path_.back() == '/')
        path_.pop_back();
    // ParseArgs clears argText_. urlChanged_ makes the next Compose rebuild it along with full_.
    ParseArgs(cracked.extra);
    urlChanged_ = true;
    return true;
}

void CUrlComponents::ParseArgs(const std::string& text) {
    args_.clear();
    argText_.clear();
    lead_ = '?';
    // A leading '?' or '#' is remembered in lead_ so composing writes the same one back. A leading
    // '&' is not consumed: its empty first piece is skipped and lead_ stays '?'.
    const size_t first = text.find_first_of("?#&");
    if (first == std::string::npos)
        return;
    size_t start = first;
    if (text[first] == '?' || text[first] == '#') {
        lead_ = text[first];
        ++start;
    }
    // '?', '#' and '&' all separate pieces. "?a=1&b#c=2" gives a=1, an empty b and c=2, and a
    // repeated name keeps its last value. The <= lets a trailing empty piece be visited; start
    // passes the size once end reaches it.
    while (start <= text.size()) {
        size_t end = text.find_first_of("?#&", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        if (!piece.empty()) {
            const size_t equals = piece.find('=');
            if (equals == std::string::npos)
                args_[piece] = "";
            else
                args_[piece.substr(0, equals)] = piece.substr(equals + 1);
        }
        start = end + 1;
    }
}

void CUrlComponents::SetArgs(const std::string& text) {
    ParseArgs(text);
    argsChanged_ = true;
}

bool CUrlComponents::SetArg(const std::string& name, const char* value) {
    if (name.empty())
        return false;
    args_[name] = value ? value : "";
    argsChanged_ = true;
    urlChanged_ = true;
    return true;
}

std::string CUrlComponents::ComposeArgText() const {
    std::string text;
    for (const auto& [name, value] : args_) {
        // lead_ goes before the first argument and '&' before each later one. An empty value
        // writes the name alone, so "b=" comes back as "b".
        text += text.empty() ? lead_ : '&';
        text += name;
        if (!value.empty())
            text += "=" + value;
    }
    return text;
}

std::string CUrlComponents::ComposeServer(bool withCredentials) const {
    std::string out;
    if (scheme_ != eUrlScheme_Implied)
        out = (schemeName_.empty() ? std::string("http") : schemeName_) + "://";
    if (withCredentials && !user_.empty()) {
        out += user_;
        if (!password_.empty())
            out += ":" + password_;
        out += "@";
    }
    out += host_;
    // The port is written only when it differs from the scheme's default: 443 disappears for https
    // while 8443 stays. An implied URL is compared with HTTP's default.
    if (port_ != 0 &&
        port_ != DefaultPort(scheme_ == eUrlScheme_Implied ? eUrlScheme_Http : scheme_))
        out += ":" + std::to_string(port_);
    return out;
}

bool CUrlComponents::Compose() {
    if (!argsChanged_ && !urlChanged_)
        return true;
    std::string args = ComposeArgText();
    if (args.size() > kMaxComposed)
        return false;
    argText_ = args;
    std::string full;
    if (scheme_ != eUrlScheme_Relative && !host_.empty())
        full = ComposeServer(true) + path_ + argText_;
    else
        full = path_ + argText_;
    // On a length failure both flags stay set and full_ keeps its earlier text, so the next call
    // tries again. When only the full text is too long, argText_ is already updated.
    if (full.size() > kMaxComposed)
        return false;
    full_ = full;
    argsChanged_ = false;
    urlChanged_ = false;
    return true;
}

std::string CUrlComponents::GetObjectName() {
    // Whatever Compose leaves in argText_ is used here, including after a rebuild that failed on
    // length.
    Compose();
    return path_ + argText_;
}

std::string CUrlComponents::GetServerUrl() const {
    if (schemeName_.empty() && host_.empty())
        return {};
    std::string server = ComposeServer(true);
    // A server part longer than kMaxComposed gives an empty string rather than a cut one.
    return server.size() > kMaxComposed ? std::string() : server;
}

std::string CUrlComponents::GetUrlForLog() {
    Compose();
    if (scheme_ == eUrlScheme_Relative || host_.empty())
        return path_ + argText_;
    // ComposeServer(false) leaves out user and password.
    return ComposeServer(false) + path_ + argText_;
}

bool CUrlComponents::MergeFrom(const CUrlComponents& base, bool mergeArgs) {
    if (base.host_.empty())
        return false;
    schemeName_ = base.schemeName_;
    scheme_ = base.scheme_;
    host_ = base.host_;
    port_ = base.port_;
    user_ = base.user_;
    password_ = base.password_;
    // The base's path is put in front as it stands: base "/api" and ours "/v1/x" give "/api/v1/x".
    path_ = base.path_ + path_;
    if (mergeArgs) {
        for (const auto& [name, value] : base.args_)
            args_.emplace(name, value);  // ours win
    }
    // Both flags are set so the next Compose rebuilds everything from the merged parts.
    argsChanged_ = true;
    urlChanged_ = true;
    return true;
}

std::string ServerUrlProblem(const std::string& url) {
    CUrlComponents parts;
    if (url.empty() || !parts.SetUrl(url))
        return "is no URL the launcher can read";
    // Implied URLs fail here too: "example.com" parses as scheme -1 and is rejected.
    if (parts.GetScheme() != eUrlScheme_Http && parts.GetScheme() != eUrlScheme_Https)
        return "must start with http:// or https://";
    if (parts.GetHost().empty())
        return "names no host";
    if (!parts.GetPath().empty() || !parts.GetArgs().empty())
        return "may hold nothing after the host and port (the launcher asks for its paths from "
               "the server's root: put the folder in update_path)";
    return {};
}

}  // namespace NetEx
