#pragma once

#include <string.h>
#include <string>

namespace tessaro::platform {

// The system's text for an errno value ("File too large").
inline std::string ErrorText(int error)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be in `buffer`.
    return strerror_r(error, buffer, sizeof buffer);
}

} // namespace tessaro::platform
