#pragma once
// The license text as the terms page shows it.
#include <string>

// The server marks line breaks with "<br/>" and fixed blanks with "&nbsp;" (both as text inside
// the document): they become a line feed and a blank.
std::string LicenseTextOf(std::string text);
