#pragma once
// The step label's text ("STEP 2/5") from the language's format.
#include <cstdint>
#include <string>

// The format's first two integer conversions (%d, %i or %u, with flags and a width) become step
// and total, and "%%" becomes "%". Any other conversion stays as written, so that a translated
// text can never read arguments that are not there.
std::wstring FormatStepLabel(const std::wstring& format, int32_t step, int32_t total);
