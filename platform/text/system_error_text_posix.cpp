#include "platform/text/system_error_text.h"

#include <cstring>

namespace plat {

std::string SystemErrorText(int code) {
    char buffer[256] = {};
    // The GNU form returns the text, which may or may not be the buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    std::string line = text ? text : "";
    if (line.starts_with("Unknown error"))
        return {};
    return line;
}

}  // namespace plat
