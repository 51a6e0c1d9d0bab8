/*
 * Checks an update manifest in three steps: the configured key texts become public keys, the
 * served bytes must verify under one of them, and the build and expiry on the root element are
 * weighed against the last installed build and the clock. Each check gives an empty string or a
 * one-line reason. The stamp comes from parsing only the root start tag, cut out and closed, so
 * the rest of a large manifest is scanned up to that tag but never parsed.
 */
#include "launcher/update/signed_manifest.h"

#include <tinyxml2.h>

#include <charconv>

#include "platform/time/local_time.h"

namespace {

// The root element's start tag may hold a long launcher URL, never this much.
constexpr size_t kMaxRootTagBytes = 64 * 1024;

// Only a whole run of decimal digits passes, because from_chars takes no sign or blanks here. A
// leftover such as "12a", or a value above 2^64-1, gives nothing; "123" gives 123.
std::optional<uint64_t> WholeNumber(const char* text) {
    if (!text || !*text)
        return std::nullopt;
    const std::string_view view(text);
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (ec != std::errc() || end != view.data() + view.size())
        return std::nullopt;
    return value;
}

// The start tag of the root element, closed so that it parses alone: the declaration, comments
// and processing instructions before it are passed over, quotes are respected.
std::optional<std::string> RootStartTag(std::string_view xml) {
    size_t at = 0;
    for (;;) {
        // Each pass skips one comment, declaration or processing instruction, and the first other
        // '<' is taken as the root's start. A '<' as the last character, or an unclosed comment or
        // declaration, gives nothing.
        at = xml.find('<', at);
        if (at == std::string_view::npos || at + 1 >= xml.size())
            return std::nullopt;
        if (xml.compare(at, 4, "<!--") == 0) {
            const size_t end = xml.find("-->", at + 4);
            if (end == std::string_view::npos)
                return std::nullopt;
            at = end + 3;
        } else if (xml[at + 1] == '?' || xml[at + 1] == '!') {
            const size_t end = xml.find('>', at);
            if (end == std::string_view::npos)
                return std::nullopt;
            at = end + 1;
        } else {
            break;
        }
    }
    // A '>' inside a quoted attribute value does not end the tag; a tag longer than
    // kMaxRootTagBytes, or one never closed, gives nothing.
    char quote = 0;
    for (size_t i = at + 1; i < xml.size() && i - at < kMaxRootTagBytes; ++i) {
        const char c = xml[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            // For example <manifest build="7" expires="9"> becomes <manifest build="7"
            // expires="9"/>; a tag that already ends in '/' loses it first, so the slash is not
            // doubled.
            std::string tag(xml.substr(at, i - at));
            if (!tag.empty() && tag.back() == '/')
                tag.pop_back();
            return tag + "/>";
        }
    }
    return std::nullopt;
}

std::string DateText(int64_t ms) {
    std::string text;
    return plat::FormatLocalDateTime(ms, text) ? text : std::to_string(ms / 1000) + " s";
}

}  // namespace

bool ParseUpdateKeys(const std::vector<std::string>& texts, std::vector<UpdatePublicKey>& keys,
                     std::string& problem) {
    // On any unreadable key the list is emptied, so no partial set survives, and the number in the
    // problem counts from 1. An empty input gives true with no keys, and ManifestSignatureProblem
    // then refuses every manifest.
    keys.clear();
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::optional<UpdatePublicKey> key = ParsePublicKeyText(texts[i]);
        if (!key) {
            problem =
                "the update key " + std::to_string(i + 1) + " of UPDATE_KEYS is no public key";
            keys.clear();
            return false;
        }
        keys.push_back(*key);
    }
    return true;
}

std::optional<ManifestStamp> ReadManifestStamp(std::string_view xml) {
    const std::optional<std::string> tag = RootStartTag(xml);
    if (!tag)
        return std::nullopt;
    tinyxml2::XMLDocument document;
    if (document.Parse(tag->data(), tag->size()) != tinyxml2::XML_SUCCESS ||
        !document.RootElement())
        return std::nullopt;
    const std::optional<uint64_t> build = WholeNumber(document.RootElement()->Attribute("build"));
    const std::optional<uint64_t> expires =
        WholeNumber(document.RootElement()->Attribute("expires"));
    if (!build || !expires)
        return std::nullopt;
    return ManifestStamp{*build, *expires};
}

std::string ManifestSignatureProblem(std::span<const uint8_t> served,
                                     std::string_view signatureText,
                                     const std::vector<UpdatePublicKey>& keys) {
    const std::optional<UpdateSignature> signature = ParseSignatureText(signatureText);
    if (!signature)
        return "the server's signature file is no signature";
    for (const UpdatePublicKey& key : keys)
        if (VerifyBytes(key, served, *signature))
            return {};
    return "its signature is not made with the publisher's key (a changed manifest, or another "
           "key)";
}

std::string ManifestStampProblem(std::string_view xml, uint64_t lastInstalledBuild, int64_t nowMs,
                                 ManifestStamp& stamp) {
    const std::optional<ManifestStamp> read = ReadManifestStamp(xml);
    if (!read)
        return "it carries no build number and expiry time";
    if (read->build < lastInstalledBuild)
        return "its build " + std::to_string(read->build) + " is older than the build " +
               std::to_string(lastInstalledBuild) + " installed here";
    // A clock before the epoch counts as 0, and milliseconds are cut to seconds: nowMs 5999 gives
    // 5, so an expiry of 5 is refused while 6 passes.
    const uint64_t now = uint64_t(std::max<int64_t>(nowMs, 0) / 1000);
    if (read->expires <= now)
        return "it expired on " +
               DateText(int64_t(std::min<uint64_t>(read->expires, INT64_MAX / 1000)) * 1000) +
               " (this computer's clock says " + DateText(nowMs) + ")";
    stamp = *read;
    return {};
}
