#pragma once
// A URL split into its parts, with query arguments kept sorted by name and composed back lazily.
// A text without scheme is taken as HTTP (scheme number -1) and composed back without "http://";
// a path without host is a relative URL (scheme number -2) that a context's base URL completes.
#include <cstdint>
#include <map>
#include <string>

namespace NetEx {

// Scheme numbers of the system's internet service, and the two of our own.
enum eUrlScheme : int32_t {
    eUrlScheme_Relative = -2,
    eUrlScheme_Implied = -1,
    eUrlScheme_Unknown = 0,
    eUrlScheme_Ftp = 1,
    eUrlScheme_Http = 3,
    eUrlScheme_Https = 4,
    eUrlScheme_File = 5,
};

class CUrlComponents {
public:
    // Longest text SetUrl accepts and longest text composing produces.
    static constexpr size_t kMaxUrlInput = 2076;
    static constexpr size_t kMaxComposed = 2084;

    // False for a text that is too long or cannot be split; the fields are then cleared.
    bool SetUrl(const std::string& text);
    void SetArgs(const std::string& text);
    // A null or empty value gives an empty value; false for an empty name.
    bool SetArg(const std::string& name, const char* value);
    // Rebuilds the full URL when something changed; false when a result would be too long.
    bool Compose();
    // Path followed by the argument text.
    std::string GetObjectName();
    // Scheme, user, password, host and port; empty without scheme name and host.
    std::string GetServerUrl() const;
    // Like GetServerUrl and the object name, but never with user or password: for logs.
    std::string GetUrlForLog();
    // Completes this (relative) URL from `base`: its server parts, its path in front of ours, and
    // (when asked) its arguments where ours have none of that name. False when base has no host.
    bool MergeFrom(const CUrlComponents& base, bool mergeArgs);

    const std::string& GetUrl() {
        Compose();
        return full_;
    }
    const std::string& GetSchemeName() const { return schemeName_; }
    int32_t GetScheme() const { return scheme_; }
    const std::string& GetHost() const { return host_; }
    uint16_t GetPort() const { return port_; }
    const std::string& GetUser() const { return user_; }
    const std::string& GetPassword() const { return password_; }
    const std::string& GetPath() const { return path_; }
    const std::map<std::string, std::string>& GetArgs() const { return args_; }
    const std::string& GetArgText() {
        Compose();
        return argText_;
    }
    bool IsSecure() const { return scheme_ == eUrlScheme_Https; }
    bool HasFullUrl() const { return !full_.empty() || argsChanged_ || urlChanged_; }

private:
    void Clear();
    void ParseArgs(const std::string& text);
    std::string ComposeArgText() const;
    std::string ComposeServer(bool withCredentials) const;

    std::string full_;
    std::string schemeName_;
    int32_t scheme_ = eUrlScheme_Unknown;
    std::string host_;
    uint16_t port_ = 0;
    std::string user_;
    std::string password_;
    std::string path_;
    std::map<std::string, std::string> args_;
    std::string argText_;
    char lead_ = '?';
    bool argsChanged_ = false;
    bool urlChanged_ = false;
};

// What keeps a server address from serving the launcher, or "" when it is usable: it must name
// http:// or https:// and a host, and nothing after the port, since every request names its path
// from the server's root (a path here would be silently dropped).
std::string ServerUrlProblem(const std::string& url);

}  // namespace NetEx
