#pragma once

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace tessaro::unlha {

// Outcome of one command: success, or a failure with the reason in words. A
// command the caller stopped fails with `cancelled` set.
struct Status
{
    bool ok = true;
    std::string message;
    bool cancelled = false;

    static Status Success(std::string text = {}) { return {true, std::move(text)}; }
    static Status Failure(std::string text) { return {false, std::move(text)}; }
    static Status Cancelled() { return {false, "cancelled", true}; }
};

// Asked now and then during long work (about every 256 KiB): true when the
// caller wants the command stopped. An empty one is never asked.
using CancelCheck = std::function<bool()>;

inline bool IsCancelled(const CancelCheck& cancelled)
{
    return cancelled && cancelled();
}

// "what: cause" with the text of a system error number.
inline std::string WithCause(const std::string& what, int err)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be in `buffer`.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    return what + ": " + text;
}

} // namespace tessaro::unlha
