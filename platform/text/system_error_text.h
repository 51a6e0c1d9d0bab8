#pragma once
// The system's own description of an error code, for the texts that show a failure to the user.
#include <string>

namespace plat {

// The description of system error `code` in one line (no line end); empty for an unknown code.
std::string SystemErrorText(int code);

}  // namespace plat
