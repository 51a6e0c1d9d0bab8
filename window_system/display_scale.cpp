/*
 * Turns a screen's density into a whole enlargement factor. DpiFromResources pulls the first
 * Xft.dpi number out of resource-database text. ScaleFromDpi rounds a dpi down to a multiple of
 * 96, kept within 1..kMaxDisplayScale. ScaleFromVariable reads an explicit factor from a
 * variable's text.
 */
#include "window_system/display_scale.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/text/text.h"

namespace plat {

int32_t ScaleFromDpi(std::optional<double> dpi) {
    if (!dpi || !std::isfinite(*dpi) || *dpi < 96.0)
        return 1;
    // Rounded down and then capped: 144 dpi gives 1.5, floor 1; 400 gives 4.16, floor 4; 500 gives
    // 5.2, floor 5, held at kMaxDisplayScale.
    const double factor = std::floor(*dpi / 96.0);
    return factor >= kMaxDisplayScale ? kMaxDisplayScale : int32_t(factor);
}

std::optional<double> DpiFromResources(std::string_view resources) {
    constexpr std::string_view kName = "Xft.dpi:";
    while (!resources.empty()) {
        const size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        // A last line without a newline gets npos: the substr takes the rest and resources is
        // emptied, so the loop ends.
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
        line = TrimBlanks(line);
        if (line.substr(0, kName.size()) != kName)
            continue;
        const std::string value(TrimBlanks(line.substr(kName.size())));
        double dpi = 0;
        const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
        // The whole value must parse: "96x" leaves rest short of the end and gives nullopt. The
        // first Xft.dpi line decides; later ones are never read.
        if (error != std::errc() || rest != value.data() + value.size() || !std::isfinite(dpi) ||
            dpi <= 0)
            return std::nullopt;
        return dpi;
    }
    return std::nullopt;
}

std::optional<int32_t> ScaleFromVariable(const char* value) {
    if (!value || !*value)
        return std::nullopt;
    const std::string_view text = TrimBlanks(value);
    int32_t factor = 0;
    // Only plain digits pass: "2.5" stops at the dot so rest is not the end, and from_chars
    // rejects a leading "+".
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), factor);
    if (error != std::errc() || rest != text.data() + text.size() || factor < 1 ||
        factor > kMaxDisplayScale)
        return std::nullopt;
    return factor;
}

}  // namespace plat
