#include "launcher/update/xml_in_place.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using tinyxml2::XMLUtil;
constexpr size_t kNone = std::string_view::npos;

// tinyxml2's character classes, asked once per byte value: the tree reader's own calls go to the
// C library's classification for every character, most of a manifest's reading time.
class CharacterClasses {
public:
    enum : uint8_t { kSpace = 1, kNameStart = 2, kName = 4, kTagStop = 8 };
    CharacterClasses() {
        for (int c = 0; c < 256; ++c) {
            const auto byte = static_cast<unsigned char>(c);
            uint8_t bits = 0;
            if (XMLUtil::IsWhiteSpace(static_cast<char>(byte)))
                bits |= kSpace;
            if (XMLUtil::IsNameStartChar(byte))
                bits |= kNameStart;
            if (XMLUtil::IsNameChar(byte))
                bits |= kName;
            if (byte == '>' || byte == '"' || byte == '\'')
                bits |= kTagStop;
            bits_[c] = bits;
        }
    }
    bool Is(char c, uint8_t bit) const { return (bits_[static_cast<unsigned char>(c)] & bit) != 0; }

private:
    uint8_t bits_[256];
};

const CharacterClasses& Classes() {
    static const CharacterClasses classes;
    return classes;
}

bool IsSpace(char c) {
    return Classes().Is(c, CharacterClasses::kSpace);
}

bool IsNameStart(char c) {
    return Classes().Is(c, CharacterClasses::kNameStart);
}

bool IsName(char c) {
    return Classes().Is(c, CharacterClasses::kName);
}

size_t SkipSpace(std::string_view xml, size_t at) {
    while (at < xml.size() && IsSpace(xml[at]))
        ++at;
    return at;
}

size_t SkipBom(std::string_view xml) {
    return xml.starts_with("\xEF\xBB\xBF") ? 3 : 0;
}

enum class Kind {
    Text,
    Comment,  // also a DOCTYPE or any other "<!" markup
    CData,
    Declaration,
    Start,
    Empty,  // a start tag that closes itself
    End,
    Unterminated,
    EndOfText,
};

// One node of the text: [begin, end).
struct Node {
    Kind kind;
    size_t begin;
    size_t end;
};

// The node that starts at `at`. Text reaches up to the next '<'; whitespace alone up to the end
// of the text is the text's end.
Node NodeAt(std::string_view xml, size_t at) {
    if (at >= xml.size())
        return {Kind::EndOfText, xml.size(), xml.size()};
    if (xml[at] != '<') {
        const size_t open = xml.find('<', at);
        if (open != kNone)
            return {Kind::Text, at, open};
        return {SkipSpace(xml, at) == xml.size() ? Kind::EndOfText : Kind::Unterminated, at,
                xml.size()};
    }
    const std::string_view rest = xml.substr(at);
    const auto until = [&](size_t from, std::string_view end, Kind kind) -> Node {
        const size_t found = xml.find(end, from);
        if (found == kNone)
            return {Kind::Unterminated, at, xml.size()};
        return {kind, at, found + end.size()};
    };
    // Most nodes are tags: only '?' or '!' after the '<' starts anything else.
    const char second = rest.size() > 1 ? rest[1] : 0;
    if (second == '?')
        return until(at + 2, "?>", Kind::Declaration);
    if (second == '!') {
        if (rest.starts_with("<!--"))
            return until(at + 4, "-->", Kind::Comment);
        if (rest.starts_with("<![CDATA["))
            return until(at + 9, "]]>", Kind::CData);
        return until(at + 2, ">", Kind::Comment);
    }
    const size_t name = SkipSpace(xml, at + 1);
    const bool closing = name < xml.size() && xml[name] == '/';
    // A tag ends at the first '>' outside quoted values.
    const CharacterClasses& classes = Classes();
    for (size_t i = name; i < xml.size(); ++i) {
        const char c = xml[i];
        if (!classes.Is(c, CharacterClasses::kTagStop))
            continue;
        if (c == '>') {
            const Kind kind = closing ? Kind::End : xml[i - 1] == '/' ? Kind::Empty : Kind::Start;
            return {kind, at, i + 1};
        }
        i = xml.find(c, i + 1);
        if (i == kNone)
            break;
    }
    return {Kind::Unterminated, at, xml.size()};
}

// Reads a tag: its name, then each attribute's name and raw value to `visit` (which may refuse
// with false). False when the tag is malformed.
template <class Visit>
bool ParseTag(std::string_view xml, const Node& tag, std::string_view& name, Visit&& visit) {
    size_t at = SkipSpace(xml, tag.begin + 1);
    if (tag.kind == Kind::End)
        ++at;
    const size_t nameBegin = at;
    if (at >= tag.end || !IsNameStart(xml[at]))
        return false;
    while (at < tag.end && IsName(xml[at]))
        ++at;
    name = xml.substr(nameBegin, at - nameBegin);
    for (;;) {
        at = SkipSpace(xml, at);
        if (at >= tag.end)
            return false;
        if (xml[at] == '>')
            return tag.kind != Kind::Empty && at + 1 == tag.end;
        if (xml[at] == '/')
            return tag.kind == Kind::Empty && at + 2 == tag.end;
        if (!IsNameStart(xml[at]))
            return false;
        const size_t attributeBegin = at;
        while (at < tag.end && IsName(xml[at]))
            ++at;
        const std::string_view attribute = xml.substr(attributeBegin, at - attributeBegin);
        at = SkipSpace(xml, at);
        if (at >= tag.end || xml[at] != '=')
            return false;
        at = SkipSpace(xml, at + 1);
        if (at >= tag.end || (xml[at] != '"' && xml[at] != '\''))
            return false;
        const size_t close = xml.find(xml[at], at + 1);
        if (close == kNone || close >= tag.end)
            return false;
        if (!visit(attribute, xml.substr(at + 1, close - at - 1)))
            return false;
        at = close + 1;
    }
}

std::string_view TagName(std::string_view xml, const Node& tag) {
    std::string_view name;
    ParseTag(xml, tag, name, [](std::string_view, std::string_view) { return false; });
    return name;
}

// "&#...;" or "&#x...;" at the start of `text`: appended as UTF-8, with the characters used; 0
// when it is no reference. Read as tinyxml2 reads it, so that a manifest means what it meant to
// the tree reader: the digits are taken backwards from the semicolon to the '#' or the last 'x',
// in 32-bit steps that may wrap, and no digit at all is character 0.
size_t CharacterReference(std::string_view text, std::string& out) {
    const bool hex = text.size() > 2 && text[2] == 'x';
    const size_t first = hex ? 3 : 2;
    if (first >= text.size())
        return 0;
    const size_t semicolon = text.find(';', first);
    if (semicolon == kNone)
        return 0;
    unsigned long code = 0;
    unsigned int scale = 1;
    for (size_t i = semicolon - 1; text[i] != (hex ? 'x' : '#'); --i) {
        const char c = text[i];
        unsigned int digit = 0;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return 0;
        code += scale * digit;
        scale *= hex ? 16u : 10u;
    }
    char buffer[8] = {};
    int length = 0;
    XMLUtil::ConvertUTF32ToUTF8(code, buffer, &length);
    out.append(buffer, size_t(length));
    return semicolon + 1;
}

// Entities resolved, and each of CR LF, LF CR and a lone CR made one LF; an '&' that starts no
// known entity stays as it is.
std::string Resolved(std::string_view raw) {
    // Most values hold nothing to replace.
    if (std::none_of(raw.begin(), raw.end(),
                     [](char c) { return c == '&' || c == '\r' || c == '\n' || c == '\0'; }))
        return std::string(raw);
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&quot;", '"'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\r' || c == '\n') {
            const char pair = c == '\r' ? '\n' : '\r';
            i += i + 1 < raw.size() && raw[i + 1] == pair ? 2 : 1;
            out += '\n';
            continue;
        }
        if (c == '&') {
            const std::string_view rest = raw.substr(i);
            if (rest.starts_with("&#")) {
                // "&#" that ends the value loses its '&', as in tinyxml2.
                if (rest.size() == 2) {
                    ++i;
                    continue;
                }
                if (const size_t used = CharacterReference(rest, out)) {
                    i += used;
                    continue;
                }
            }
            const auto* entity =
                std::find_if(std::begin(kEntities), std::end(kEntities),
                             [&](const auto& e) { return rest.starts_with(e.first); });
            if (entity != std::end(kEntities)) {
                out += entity->second;
                i += entity->first.size();
                continue;
            }
        }
        out += c;
        ++i;
    }
    // A reference to character 0 ends the value, as it ends tinyxml2's C string.
    const size_t nul = out.find('\0');
    if (nul != std::string::npos)
        out.resize(nul);
    return out;
}

// tinyxml2 reads the text as a C string: it ends at the first NUL byte.
std::string_view UpToNul(std::string_view xml) {
    return xml.substr(0, xml.find('\0'));
}

// The position after the element whose tag starts at `at`.
size_t ElementEnd(std::string_view xml, size_t at) {
    const Node tag = NodeAt(xml, at);
    if (tag.kind != Kind::Start)
        return tag.end;
    size_t depth = 1;
    size_t position = tag.end;
    while (depth > 0) {
        const Node node = NodeAt(xml, position);
        if (node.kind == Kind::EndOfText || node.kind == Kind::Unterminated)
            return xml.size();
        if (node.kind == Kind::Start)
            ++depth;
        else if (node.kind == Kind::End)
            --depth;
        position = node.end;
    }
    return position;
}

// The start tag of the first element named `name` (any with an empty name) from `position` on
// at the level there; an EndOfText node once that level ends.
Node FindElement(std::string_view xml, size_t position, std::string_view name) {
    for (;;) {
        const Node node = NodeAt(xml, position);
        if (node.kind == Kind::EndOfText || node.kind == Kind::Unterminated ||
            node.kind == Kind::End)
            return {Kind::EndOfText, kNone, kNone};
        if ((node.kind == Kind::Start || node.kind == Kind::Empty) &&
            (name.empty() || TagName(xml, node) == name))
            return node;
        position = node.kind == Kind::Start ? ElementEnd(xml, node.begin) : node.end;
    }
}

size_t LineOf(std::string_view xml, size_t at) {
    return 1 + size_t(std::count(xml.begin(), xml.begin() + std::min(at, xml.size()), '\n'));
}

}  // namespace

bool CheckXmlText(std::string_view text, std::string& why) {
    const std::string_view xml = UpToNul(text);
    size_t position = SkipBom(xml);
    if (SkipSpace(xml, position) == xml.size()) {
        why = "the document is empty";
        return false;
    }
    const auto fail = [&](const Node& node, const std::string& what) {
        why = what + " (line " + std::to_string(LineOf(xml, node.begin)) + ")";
        return false;
    };
    std::vector<std::string_view> open;
    std::vector<std::string_view> attributes;
    // Declarations only come first in the document.
    bool declarationsOnly = true;
    for (;;) {
        const Node node = NodeAt(xml, position);
        switch (node.kind) {
            case Kind::EndOfText:
                if (!open.empty())
                    return fail(node, "the element " + std::string(open.back()) + " is not closed");
                return true;
            case Kind::Unterminated:
                return fail(node, "unterminated markup or text");
            case Kind::Text:
                // Whitespace before a tag is no node.
                if (SkipSpace(xml, node.begin) != node.end)
                    declarationsOnly = false;
                break;
            case Kind::Declaration:
                if (!open.empty() || !declarationsOnly)
                    return fail(node, "a declaration after the document's start");
                break;
            case Kind::Comment:
            case Kind::CData:
                declarationsOnly = false;
                break;
            case Kind::Start:
            case Kind::Empty:
            case Kind::End: {
                declarationsOnly = false;
                std::string_view name;
                attributes.clear();
                const bool parsed =
                    ParseTag(xml, node, name, [&](std::string_view attribute, std::string_view) {
                        attributes.push_back(attribute);
                        return true;
                    });
                if (!parsed)
                    return fail(node, "a malformed tag");
                std::sort(attributes.begin(), attributes.end());
                if (std::adjacent_find(attributes.begin(), attributes.end()) != attributes.end())
                    return fail(node, "the element " + std::string(name) + " repeats an attribute");
                if (node.kind == Kind::Start) {
                    if (open.size() >= kMaxXmlDepth)
                        return fail(node, "elements nested too deep");
                    open.push_back(name);
                } else if (node.kind == Kind::End) {
                    // An end tag at the document's level ends the reading, as tinyxml2 does.
                    if (open.empty())
                        return true;
                    if (name != open.back())
                        return fail(node, "the element " + std::string(open.back()) +
                                              " ends with " + std::string(name));
                    open.pop_back();
                }
                break;
            }
        }
        position = node.end;
    }
}

XmlElementAt XmlElementAt::Root(std::string_view text) {
    const std::string_view xml = UpToNul(text);
    const Node tag = FindElement(xml, SkipBom(xml), {});
    return XmlElementAt(xml, tag.begin, tag.end);
}

std::string_view XmlElementAt::Name() const {
    return *this ? TagName(xml_, NodeAt(xml_, at_)) : std::string_view();
}

size_t XmlElementAt::TagEnd() const {
    if (tagEnd_ == kNone)
        tagEnd_ = NodeAt(xml_, at_).end;
    return tagEnd_;
}

std::optional<std::string> XmlElementAt::Attribute(std::string_view name) const {
    if (!*this)
        return std::nullopt;
    // An element is a start tag or one that closes itself (on a text that passed the check).
    const size_t end = TagEnd();
    if (end < at_ + 2)
        return std::nullopt;
    const Node tag{xml_[end - 2] == '/' ? Kind::Empty : Kind::Start, at_, end};
    std::optional<std::string> value;
    std::string_view element;
    ParseTag(xml_, tag, element, [&](std::string_view attribute, std::string_view raw) {
        if (attribute != name)
            return true;
        value = Resolved(raw);
        return false;
    });
    return value;
}

XmlElementAt XmlElementAt::FirstChild(std::string_view name) const {
    if (!*this)
        return {};
    // Only a start tag that does not close itself has children.
    const size_t end = TagEnd();
    if (end < at_ + 2 || xml_[end - 2] == '/')
        return {};
    const Node child = FindElement(xml_, end, name);
    return XmlElementAt(xml_, child.begin, child.end);
}

XmlElementAt XmlElementAt::NextSibling(std::string_view name) const {
    if (!*this)
        return {};
    // An element that closes itself ends with its tag, already found once.
    const size_t end = TagEnd();
    const bool closesItself = end >= at_ + 2 && xml_[end - 2] == '/';
    const Node next = FindElement(xml_, closesItself ? end : ElementEnd(xml_, at_), name);
    return XmlElementAt(xml_, next.begin, next.end);
}

std::optional<std::string> XmlElementAt::Text() const {
    if (!*this)
        return std::nullopt;
    const Node tag = NodeAt(xml_, at_);
    if (tag.kind != Kind::Start)
        return std::nullopt;
    // Comments before the text are passed over.
    size_t position = tag.end;
    size_t first = SkipSpace(xml_, position);
    while (xml_.substr(first).starts_with("<!--")) {
        position = NodeAt(xml_, first).end;
        first = SkipSpace(xml_, position);
    }
    if (first >= xml_.size())
        return std::nullopt;
    if (xml_[first] != '<') {
        // Text keeps its leading whitespace.
        const Node text = NodeAt(xml_, position);
        if (text.kind != Kind::Text)
            return std::nullopt;
        return Resolved(xml_.substr(text.begin, text.end - text.begin));
    }
    const Node node = NodeAt(xml_, first);
    if (node.kind == Kind::CData)
        return std::string(xml_.substr(node.begin + 9, node.end - node.begin - 12));
    return std::nullopt;
}

std::string_view XmlElementAt::Source() const {
    if (!*this)
        return {};
    return xml_.substr(at_, ElementEnd(xml_, at_) - at_);
}
