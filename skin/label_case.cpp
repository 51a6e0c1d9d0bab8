/*
 * Applies a theme's letter-case mode to label text with the platform's case helpers; kNone returns
 * the text unchanged.
 */
#include "skin/label_case.h"

#include "platform/text/text_case.h"

std::wstring ApplyCaseMode(std::wstring text, ThemeCaseMode mode) {
    switch (mode) {
        case ThemeCaseMode::kUpper:
            return plat::ToUpperText(std::move(text));
        case ThemeCaseMode::kLower:
            return plat::ToLowerText(std::move(text));
        case ThemeCaseMode::kNone:
            break;
    }
    return text;
}
