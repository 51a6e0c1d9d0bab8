/*
 * Reads a maintenance page sent as XML. It walks every element in document order and takes the
 * numbered fields from the div whose first attribute is id "time", and the title, first line and
 * second line from the div whose id equals the language. The second line keeps only its text nodes
 * and remembers where its first "time"-class element stood. ParseHttx503Answer then turns the
 * fields into UTC milliseconds. Only when that moment lies after nowMs does it ask the formatter
 * for the text to insert at that place.
 */
#include "launcher/net/maintenance_answer.h"

#include <tinyxml2.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace NetEx {

namespace {

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

// Collects what the visit finds. Title and line1 are optional so that a page lacking either can be
// rejected. fieldSeen marks which time fields parsed, since 0 is a valid parsed hour or minute.
struct Page {
    std::optional<std::string> title;
    std::optional<std::string> line1;
    std::string line2;
    bool line2HasTime = false;
    size_t timeAt = 0;        // where the time goes in line2
    uint32_t fields[5] = {};  // year, month, day, hour, minute
    bool fieldSeen[5] = {};
};

// The whole attribute must match: class="time big" does not match "time".
bool HasClass(const XMLElement& element, const char* name) {
    const char* value = element.Attribute("class");
    return value && std::strcmp(value, name) == 0;
}

std::string TextOf(const XMLElement& element) {
    const char* text = element.GetText();
    return text ? text : "";
}

// The element's value as an unsigned number (blanks around it allowed); false when it is not one.
bool NumberOf(const XMLElement& element, uint32_t& out) {
    const char* text = element.GetText();
    if (!text)
        return false;
    std::string_view digits = text;
    while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front())))
        digits.remove_prefix(1);
    while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back())))
        digits.remove_suffix(1);
    if (digits.empty())
        return false;
    uint64_t value = 0;
    for (char c : digits) {
        // The check before each multiplication stops value from growing past 64 bits. "4294967296"
        // still leaves the loop with 4294967296 after its last digit and is rejected below.
        if (c < '0' || c > '9' || value > 0xFFFFFFFFu)
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

void ReadTime(const XMLElement& div, Page& page) {
    static const char* const kFields[] = {"year", "month", "day", "hour", "minute"};
    for (const XMLElement* child = div.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        for (int i = 0; i < 5; ++i) {
            // Each child is tested against all five names. A child whose text is not a number
            // leaves that field and its flag as they were.
            if (HasClass(*child, kFields[i]) && NumberOf(*child, page.fields[i]))
                page.fieldSeen[i] = true;
        }
    }
}

// Text pieces of the second line, with its first "time" element as the place of the time.
void ReadSecondLine(const XMLElement& line, Page& page) {
    page.line2.clear();
    page.line2HasTime = false;
    for (const XMLNode* node = line.FirstChild(); node; node = node->NextSibling()) {
        // Text nodes join in order; other nodes add nothing, so the text inside a "time" element
        // never enters line2.
        if (node->ToText()) {
            page.line2 += node->Value();
        } else if (const XMLElement* element = node->ToElement()) {
            if (HasClass(*element, "time") && !page.line2HasTime) {
                // A byte offset into line2 as built so far: "Back at " followed by the time
                // element gives 8.
                page.timeAt = page.line2.size();
                page.line2HasTime = true;
            }
        }
    }
}

void ReadLanguage(const XMLElement& div, Page& page) {
    for (const XMLElement* child = div.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        if (HasClass(*child, "title"))
            page.title = TextOf(*child);
        else if (HasClass(*child, "line1"))
            page.line1 = TextOf(*child);
        else if (HasClass(*child, "line2"))
            ReadSecondLine(*child, page);
    }
}

// Every element of the document, visited without recursion so that deep nesting cannot exhaust
// the stack.
void VisitDivs(const tinyxml2::XMLDocument& document, const std::string& languageId, Page& page) {
    std::vector<const XMLElement*> pending;
    for (const XMLElement* e = document.FirstChildElement(); e; e = e->NextSiblingElement())
        pending.push_back(e);
    // Document order: children are taken before later siblings.
    std::vector<const XMLElement*> stack(pending.rbegin(), pending.rend());
    while (!stack.empty()) {
        const XMLElement* element = stack.back();
        stack.pop_back();
        // Only the first attribute counts, so <div class="x" id="time"> is not recognised.
        const tinyxml2::XMLAttribute* first = element->FirstAttribute();
        if (std::strcmp(element->Name(), "div") == 0 && first &&
            std::strcmp(first->Name(), "id") == 0) {
            if (std::strcmp(first->Value(), "time") == 0)
                ReadTime(*element, page);
            else if (languageId == first->Value())
                ReadLanguage(*element, page);
        }
        std::vector<const XMLElement*> children;
        for (const XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement())
            children.push_back(c);
        // Pushing children last-to-first puts the first child on top, above the element's later
        // siblings.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

// Days from 1970-01-01 to a Gregorian date, with years counted from March so the leap day ends the
// year. For 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and
// 584388 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t year, uint32_t month, uint32_t day) {
    // January and February count as months 10 and 11 of the year before.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// A non-breaking space (U+00A0, C2 A0 in UTF-8) becomes a plain one; other characters stay whole.
void PlainSpaces(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound is checked before reading the next byte; a lone C2 at the end is kept as it
        // is.
        if (text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            out.push_back(' ');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    text.swap(out);
}

}  // namespace

bool UtcMilliseconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                     int64_t& out) {
    static const uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years before 1970 are refused, so out is never negative. With year at most 30000 the result
    // stays far below the int64 limit.
    if (year < 1970 || year > 30000 || month < 1 || month > 12 || hour > 23 || minute > 59)
        return false;
    // 1900 is not a leap year and 2000 is, so 29 February 1900 fails below.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const uint32_t monthDays = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day < 1 || day > monthDays)
        return false;
    // 1970-01-02 01:30 gives (1*24+1)*60+30 = 1530 minutes, 91,800,000 ms.
    out = ((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000;
    return true;
}

bool ParseHttx503Answer(const std::string& answer, const std::string& languageId,
                        std::string& title, std::string& text, bool& hasTime,
                        const MaintenanceTimeFormatter& formatTime, int64_t nowMs) {
    if (answer.empty() || languageId.empty())
        return false;
    tinyxml2::XMLDocument document;
    if (document.Parse(answer.data(), answer.size()) != tinyxml2::XML_SUCCESS)
        return false;
    Page page;
    VisitDivs(document, languageId, page);
    // An element that is present but empty still counts, as TextOf gives "".
    if (!page.title || !page.line1)
        return false;
    // Each field stands on its own: the date needs year, month and day; an hour or minute the
    // page leaves out is 0, as the seconds are.
    std::optional<int64_t> when;
    int64_t ms = 0;
    // A date UtcMilliseconds refuses, such as 31 April, leaves when empty, and the page shows only
    // the first line.
    const bool hasDate = page.fieldSeen[0] && page.fieldSeen[1] && page.fieldSeen[2];
    if (hasDate && UtcMilliseconds(page.fields[0], page.fields[1], page.fields[2], page.fields[3],
                                   page.fields[4], ms))
        when = ms;
    std::string body = *page.line1;
    bool timed = false;
    // A time at or before nowMs, or a second line without a time element, gives only the title and
    // first line, with hasTime false.
    if (page.line2HasTime && when && *when > nowMs) {
        std::string formatted;
        // A missing formatter or a failed format fails the whole parse rather than dropping the
        // second line.
        if (!formatTime || !formatTime(*when, formatted))
            return false;
        std::string second = page.line2;
        second.insert(page.timeAt, formatted);
        body += "\n\n" + second;
        // Runs only on the timed text, so a first line shown alone keeps its non-breaking spaces.
        PlainSpaces(body);
        timed = true;
    }
    // The outputs are written only here, after every failure point.
    title = *page.title;
    text = body;
    hasTime = timed;
    return true;
}

}  // namespace NetEx
