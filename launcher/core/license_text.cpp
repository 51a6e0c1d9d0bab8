#include "launcher/core/license_text.h"

#include <string_view>
#include <utility>

std::string LicenseTextOf(std::string text) {
    const std::pair<std::string_view, std::string_view> replacements[] = {{"<br/>", "\n"},
                                                                          {"&nbsp;", " "}};
    for (const auto& [from, to] : replacements) {
        for (size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}
