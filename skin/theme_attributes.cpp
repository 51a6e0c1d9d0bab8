/*
 * Reads typed theme values from XML elements, looking first at a control's own element and then at
 * the profile element it names. ThemeSourceOf pairs an element with its profile through
 * FindThemeProfile. ThemeAttribute, ThemeChild and the typed reads all walk that pair in the same
 * order. The typed reads go through FirstParsed, so a malformed value in the element falls through
 * to the profile instead of ending the search. ReadThemeCommonAttributes, ReadSizeVariants and
 * ReadThemeDialogSettings build sources with a null profile, so they see only the element itself
 * and fall back to fixed defaults.
 */
#include "skin/theme_attributes.h"

#include <tinyxml2.h>

namespace {

// The first good value of `name`, from the element, then from the profile.
template <typename Parse>
auto FirstParsed(const ThemeAttributeSource& source, const char* name, Parse parse)
    -> decltype(parse(std::string_view())) {
    // A null element or profile is skipped, so a source without a profile searches the element
    // alone.
    for (const tinyxml2::XMLElement* element : {source.element, source.profile}) {
        const char* text = element ? element->Attribute(name) : nullptr;
        if (!text)
            continue;
        // A present but unparsable value does not end the loop: with "size"="abc" on the element
        // and "size"="4,5" on the profile, the profile's 4,5 is returned.
        if (auto value = parse(std::string_view(text)))
            return value;
    }
    // Missing in both, or malformed in both, gives nullopt.
    return std::nullopt;
}

}  // namespace

const tinyxml2::XMLElement* FindThemeProfile(const tinyxml2::XMLElement* profiles,
                                             const tinyxml2::XMLElement& element) {
    const char* name = element.Attribute("profile");
    // An empty "profile" attribute counts as no profile.
    if (!profiles || !name || !*name)
        return nullptr;
    // The profile is found by its element name, and only the first child with that name is used.
    return profiles->FirstChildElement(name);
}

ThemeAttributeSource ThemeSourceOf(const tinyxml2::XMLElement& element,
                                   const tinyxml2::XMLElement* profiles) {
    return {&element, FindThemeProfile(profiles, element)};
}

const char* ThemeAttribute(const ThemeAttributeSource& source, const char* name) {
    for (const tinyxml2::XMLElement* element : {source.element, source.profile}) {
        // Unlike the typed reads, any text present on the element wins here, even text that would
        // not parse.
        if (const char* text = element ? element->Attribute(name) : nullptr)
            return text;
    }
    return nullptr;
}

const tinyxml2::XMLElement* ThemeChild(const ThemeAttributeSource& source, const char* name) {
    for (const tinyxml2::XMLElement* element : {source.element, source.profile}) {
        // A child on the element hides the profile's child of the same name entirely; the two are
        // not merged.
        if (const tinyxml2::XMLElement* child =
                element ? element->FirstChildElement(name) : nullptr)
            return child;
    }
    return nullptr;
}

std::optional<int32_t> ThemeInteger(const ThemeAttributeSource& source, const char* name) {
    return FirstParsed(source, name, ParseThemeInteger);
}

std::optional<ThemePair> ThemePairValue(const ThemeAttributeSource& source, const char* name) {
    const std::optional<ThemePair> pair = FirstParsed(source, name, ParseThemePair);
    // Clamping comes after the choice, so an element value of 5000000,3 is kept as 1048576,3 and
    // does not fall back to the profile.
    return pair ? std::optional<ThemePair>(ClampThemePair(*pair)) : std::nullopt;
}

std::optional<uint32_t> ThemeColor(const ThemeAttributeSource& source, const char* name) {
    return FirstParsed(source, name, ParseThemeColor);
}

std::optional<bool> ThemeBoolean(const ThemeAttributeSource& source, const char* name) {
    return FirstParsed(source, name, ParseThemeBoolean);
}

ThemeCommonAttributes ReadThemeCommonAttributes(const tinyxml2::XMLElement& element) {
    // With no profile, position, name and visibility come from the element alone.
    const ThemeAttributeSource own{&element, nullptr};
    ThemeCommonAttributes common;
    // A missing or malformed "pt" or "size" counts as 0,0; for example, pt 10,20 and size 30,40
    // give the rect 10,20,40,60.
    common.rect = RectFromPointAndSize(ThemePairValue(own, "pt").value_or(ThemePair{}),
                                       ThemePairValue(own, "size").value_or(ThemePair{}));
    if (const char* func = element.Attribute("func"))
        common.name = func;
    // Only an explicit false value hides the element; missing or unparsable text leaves it
    // visible.
    common.visible = ThemeBoolean(own, "visible").value_or(true);
    return common;
}

std::vector<ThemePair> ReadSizeVariants(const tinyxml2::XMLElement& step, int32_t backgroundWidth,
                                        int32_t backgroundHeight) {
    std::vector<ThemePair> variants;
    const ThemeAttributeSource own{&step, nullptr};
    // The scan stops at the first index without a good pair, so size0 and size2 without size1
    // yield at most size0. A well-formed but unusable variant, such as 1024,768 on an 800x600
    // background, is skipped without ending the scan.
    for (size_t index = 0;; ++index) {
        const std::string name = "size" + std::to_string(index);
        const std::optional<ThemePair> variant = ThemePairValue(own, name.c_str());
        if (!variant)
            break;
        if (IsUsableSizeVariant(*variant, backgroundWidth, backgroundHeight))
            variants.push_back(*variant);
    }
    return variants;
}

ThemeDialogSettingsResult ReadThemeDialogSettings(const tinyxml2::XMLElement& root) {
    ThemeDialogSettingsResult result;
    const tinyxml2::XMLElement* common = root.FirstChildElement("common");
    if (!common) {
        // On either error, settings stays nullopt, so callers must check it before use.
        result.error = "theme: config/common";
        return result;
    }
    const tinyxml2::XMLElement* region = common->FirstChildElement("region");
    if (!region) {
        result.error = "theme: config/common/region";
        return result;
    }
    ThemeDialogSettings settings;
    const ThemeAttributeSource regionSource{region, nullptr};
    // Alpha cutting is on unless the region explicitly turns it off.
    settings.useAlpha = ThemeBoolean(regionSource, "useAlpha").value_or(true);
    settings.alphaSense = AlphaSenseOrDefault(ThemeInteger(regionSource, "alphaSense"));
    // The animation element is optional; without it, animation stays off and timerElapse keeps
    // kDefaultTimerElapse.
    if (const tinyxml2::XMLElement* animation = common->FirstChildElement("animation")) {
        const ThemeAttributeSource animationSource{animation, nullptr};
        settings.animation = ThemeBoolean(animationSource, "use").value_or(false);
        settings.timerElapse = TimerElapseOrDefault(ThemeInteger(animationSource, "timerElapse"));
    }
    result.settings = settings;
    return result;
}
