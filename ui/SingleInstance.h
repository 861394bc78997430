#pragma once

#include "base/UniqueFd.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One window per user session: the first start listens on a local socket in
// a directory of the user's own (mode 0700); a later start hands its paths
// over that socket and ends. Both ends check that the other is the same
// user, and the window treats what arrives as paths only, registered by the
// rules of its command line.
namespace tessaro::ui {

// The directory of the channel: "tessaro" in $XDG_RUNTIME_DIR, or
// /tmp/tessaro-UID where that variable is unset. It is made with mode 0700
// when missing; an existing one (and the runtime directory) must be a real
// directory of this user that nobody else may enter. nullopt when no such
// directory can be had: then every start opens a window of its own.
std::optional<std::string> InstanceDirectory();

// The socket and the lock file in `directory`.
std::string InstanceSocketPath(const std::string& directory);

// A hand-over: "TESSARO1", the length of the rest (32 bits, little-endian),
// the number of paths (32 bits), then each path as its length (32 bits) and
// its bytes. A path is empty or absolute, at most kMaxHandedPath bytes,
// without a NUL byte.
constexpr std::string_view kHandOverMagic = "TESSARO1";
constexpr size_t kMaxHandedPath = 4095;
constexpr size_t kMaxHandedPaths = 1 << 20;
constexpr size_t kMaxHandOverBytes = 64u << 20;
// The answer of the window: one byte.
constexpr char kHandOverTaken = 'A';
constexpr char kHandOverRefused = 'R';

std::string EncodeHandOver(const std::vector<std::string>& paths);

enum class HandOverParse
{
    Incomplete, // more bytes are needed
    Complete,   // `paths` holds the message
    Damaged,    // not a hand-over this program writes
};
// Reads a message from `bytes`, which may be a beginning of one.
HandOverParse ParseHandOver(std::string_view bytes, std::vector<std::string>& paths);

// The decision of one start, taken under a lock of the directory so that two
// starts at the same moment never both become the first.
class InstanceDecision final
{
public:
    // Takes the lock of `directory` (waits for another start's decision, a
    // few seconds at most); without the lock there is no channel.
    explicit InstanceDecision(std::string directory);

    bool HasLock() const { return m_lock.get() >= 0; }
    const std::string& Directory() const { return m_directory; }

    enum class HandOver
    {
        Taken,      // the running window took the paths: this start ends
        NoInstance, // nobody listens: this start opens the window
        Failed,     // a window listens but did not take them (`error` says why)
    };
    // Connects to a running window of this user and hands it `paths`.
    HandOver HandPaths(const std::vector<std::string>& paths, std::string& error) const;

    // Lets the next start decide, once this one listens.
    void Release() { m_lock.Reset(); }

private:
    std::string m_directory;
    base::UniqueFd m_lock;
};

// The uid of the process at the other end of the connected local socket
// `fd`, or nullopt.
std::optional<unsigned> PeerUid(int fd);

} // namespace tessaro::ui
