/*
 * Builds the next candidate name from text alone, without checking whether it is taken.
 */
#include "TildeName.h"

namespace tessaro::platform {

std::string NextTildeName(const std::string& fileName, int& counter)
{
    // A leading dot counts: ".profile" has an empty stem and becomes "~0.profile".
    const size_t dot = fileName.rfind('.');
    std::string name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    const size_t tilde = name.rfind('~');
    if (tilde == std::string::npos) {
        name += "~0";
    } else {
        // Any suffix goes, not just digits: "my~notes.txt" at counter 3 becomes "my~3.txt".
        name.resize(tilde + 1);
        name += std::to_string(counter++);
    }
    return name + extension;
}

} // namespace tessaro::platform
