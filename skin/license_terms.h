#pragma once
// The terms text shown on the terms page, made from the server's license answer.
#include <optional>
#include <string>
#include <string_view>

// The text of the answer's LICENSE element with every "<br/>" made a line feed and every
// "&nbsp;" a blank. Nullopt when the answer is not XML, has no LICENSE element, or its text is
// empty: the caller then treats the license request as failed and retries it.
std::optional<std::wstring> TermsFromLicenseAnswer(std::string_view answer);
