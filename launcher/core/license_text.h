#pragma once
// The license text as the terms page shows it.
#include <optional>
#include <string>

// The server marks line breaks with "<br/>" and fixed blanks with "&nbsp;" (both as text inside
// the document): they become a line feed and a blank.
std::string LicenseTextOf(std::string text);

// The text of the server's license answer: the document's LICENSE element with its marks turned
// into text. Nothing when the answer is no XML or its LICENSE holds no text (a login page of a
// public network, a plain text file served in its place).
std::optional<std::string> LicenseTextFromDocument(const std::string& document);
