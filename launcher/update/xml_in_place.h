#pragma once
// Reading XML text in place: the text is checked once for being well formed, then its elements
// are walked by their position in it. No tree of the document is built: a tree takes several
// times the text, and a manifest of a million files would need hundreds of megabytes for one.
// Values come out as tinyxml2 gives them (entities and line breaks resolved the same way).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Deepest nesting of elements accepted: 98, the most the tinyxml2 we build with reads (it refuses
// 99), so that no manifest the tree reader refused is read now.
inline constexpr size_t kMaxXmlDepth = 98;

// True when `xml` is a well-formed document; otherwise false with the reason and its line in
// `why`. Every step moves forward through the text: hostile text is refused in linear time.
bool CheckXmlText(std::string_view xml, std::string& why);

// An element of a text that passed CheckXmlText, by position; an empty one stands for "none". On
// a text that did not pass it stays within the text but its answers mean nothing.
class XmlElementAt {
public:
    XmlElementAt() = default;

    // The first element at the document's level.
    static XmlElementAt Root(std::string_view xml);

    explicit operator bool() const { return at_ != std::string_view::npos; }
    std::string_view Name() const;
    // The attribute's value with entities and line breaks resolved; nullopt when it is absent.
    std::optional<std::string> Attribute(std::string_view name) const;
    // The first child element with this name, and the next element after this one with it.
    XmlElementAt FirstChild(std::string_view name) const;
    XmlElementAt NextSibling(std::string_view name) const;
    // The element's text when its first child is text or CDATA; nullopt otherwise.
    std::optional<std::string> Text() const;
    // The element's own text, from its start tag to the end of its end tag.
    std::string_view Source() const;

private:
    XmlElementAt(std::string_view xml, size_t at, size_t tagEnd = std::string_view::npos)
        : xml_(xml), at_(at), tagEnd_(tagEnd) {}
    // The end of the element's start tag, found once: each attribute asked for reads the tag.
    size_t TagEnd() const;

    std::string_view xml_;
    size_t at_ = std::string_view::npos;
    mutable size_t tagEnd_ = std::string_view::npos;
};
