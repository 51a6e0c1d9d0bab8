#pragma once
// The letter case a theme asks of a label ("fontUpCase").
#include <string>

#include "skin/theme_values.h"

std::wstring ApplyCaseMode(std::wstring text, ThemeCaseMode mode);
