#include "platform/text/text_case.h"

#include <locale.h>
#include <wctype.h>

namespace plat {

namespace {

// Created once and kept: the C.UTF-8 locale maps case for all of Unicode, whatever the user's
// locale says; without it only ASCII changes.
locale_t CaseLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return locale;
}

template <typename Map>
std::wstring MapEach(std::wstring text, Map map) {
    const locale_t locale = CaseLocale();
    for (wchar_t& c : text) {
        if (locale != locale_t(0))
            c = wchar_t(map(wint_t(c), locale));
        else if (c < 0x80)
            c = wchar_t(map(wint_t(c), LC_GLOBAL_LOCALE));
    }
    return text;
}

}  // namespace

std::wstring ToUpperText(std::wstring text) {
    return MapEach(std::move(text), [](wint_t c, locale_t l) { return towupper_l(c, l); });
}

std::wstring ToLowerText(std::wstring text) {
    return MapEach(std::move(text), [](wint_t c, locale_t l) { return towlower_l(c, l); });
}

}  // namespace plat
