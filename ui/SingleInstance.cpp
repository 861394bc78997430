#include "SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tessaro::ui {
namespace {

// How long a start waits for another start's decision, for the running
// window to read the paths, and for its answer. The window answers from its
// event loop, which a run or a scan lets run every few milliseconds.
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kSendWait = std::chrono::seconds(10);
constexpr auto kAnswerWait = std::chrono::seconds(30);

// A directory of this user that nobody else may enter; not a link to one.
bool IsPrivateDirectory(const std::string& path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

void AppendWord(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(char((value >> shift) & 0xff));
    }
}

uint32_t ReadWord(std::string_view bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | uint8_t(bytes[at + i]);
    }
    return value;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

std::optional<std::string> InstanceDirectory()
{
    std::string directory;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        // A runtime directory that is not the user's own is no place for the
        // channel; no other is taken instead.
        if (runtime[0] != '/' || !IsPrivateDirectory(runtime)) {
            return std::nullopt;
        }
        directory = std::string(runtime) + "/tessaro";
    } else {
        directory = "/tmp/tessaro-" + std::to_string(::getuid());
    }
    if (InstanceSocketPath(directory).size() >= sizeof(sockaddr_un::sun_path)) {
        return std::nullopt;
    }
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    // Made now or found: either way it must be this user's alone (a
    // directory made by someone else in /tmp is refused).
    if (!IsPrivateDirectory(directory)) {
        return std::nullopt;
    }
    return directory;
}

std::string InstanceSocketPath(const std::string& directory)
{
    return directory + "/window";
}

std::string EncodeHandOver(const std::vector<std::string>& paths)
{
    std::string body;
    AppendWord(body, uint32_t(paths.size()));
    for (const std::string& path : paths) {
        AppendWord(body, uint32_t(path.size()));
        body += path;
    }
    std::string out(kHandOverMagic);
    AppendWord(out, uint32_t(body.size()));
    return out + body;
}

HandOverParse ParseHandOver(std::string_view bytes, std::vector<std::string>& paths)
{
    paths.clear();
    const size_t magic = kHandOverMagic.size();
    const size_t seen = std::min(magic, bytes.size());
    if (bytes.substr(0, seen) != kHandOverMagic.substr(0, seen)) {
        return HandOverParse::Damaged;
    }
    // The whole length comes first, so that a message is read once it is
    // all there and one too long is refused before it is.
    if (bytes.size() < magic + 4) {
        return HandOverParse::Incomplete;
    }
    const size_t total = ReadWord(bytes, magic);
    if (total > kMaxHandOverBytes || total < 4) {
        return HandOverParse::Damaged;
    }
    if (bytes.size() - (magic + 4) < total) {
        return HandOverParse::Incomplete;
    }
    if (bytes.size() - (magic + 4) > total) {
        return HandOverParse::Damaged;
    }
    const std::string_view body = bytes.substr(magic + 4);
    const uint32_t count = ReadWord(body, 0);
    if (count > kMaxHandedPaths) {
        return HandOverParse::Damaged;
    }
    size_t at = 4;
    std::vector<std::string> read;
    for (uint32_t i = 0; i < count; ++i) {
        if (body.size() - at < 4) {
            return HandOverParse::Damaged;
        }
        const uint32_t length = ReadWord(body, at);
        at += 4;
        if (length > kMaxHandedPath || body.size() - at < length) {
            return HandOverParse::Damaged;
        }
        const std::string_view path = body.substr(at, length);
        at += length;
        // Only what a start of this program sends: paths made absolute
        // against its own directory (an empty argument stays empty).
        if ((!path.empty() && path.front() != '/') || path.find('\0') != std::string_view::npos) {
            return HandOverParse::Damaged;
        }
        read.emplace_back(path);
    }
    if (at != body.size()) {
        return HandOverParse::Damaged;
    }
    paths = std::move(read);
    return HandOverParse::Complete;
}

std::optional<unsigned> PeerUid(int fd)
{
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials) {
        return std::nullopt;
    }
    return unsigned(credentials.uid);
}

InstanceDecision::InstanceDecision(std::string directory) : m_directory(std::move(directory))
{
    base::UniqueFd lock(
        ::open((m_directory + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct stat st = {};
    if (lock.get() < 0 || ::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::getuid()) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        // Another start is deciding; its decision takes a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_lock = std::move(lock);
}

InstanceDecision::HandOver InstanceDecision::HandPaths(const std::vector<std::string>& paths,
                                                       std::string& error) const
{
    base::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        return HandOver::NoInstance;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = InstanceSocketPath(m_directory);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return HandOver::NoInstance; // nobody listens (a socket left by a crash included)
    }
    if (PeerUid(socket.get()) != unsigned(::getuid())) {
        error = "待ち受けているウィンドウは別のユーザーのものです";
        return HandOver::Failed;
    }
    const std::string message = EncodeHandOver(paths);
    size_t sent = 0;
    const auto sendDeadline = std::chrono::steady_clock::now() + kSendWait;
    while (sent < message.size()) {
        pollfd ready = {socket.get(), POLLOUT, 0};
        if (::poll(&ready, 1, MillisecondsLeft(sendDeadline)) <= 0) {
            error = "起動中のウィンドウがパスを読み取りません";
            return HandOver::Failed;
        }
        const ssize_t n = ::send(socket.get(), message.data() + sent, message.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            error = std::string("パスを渡せませんでした: ") + std::strerror(errno);
            return HandOver::Failed;
        }
        sent += size_t(n);
    }
    const auto answerDeadline = std::chrono::steady_clock::now() + kAnswerWait;
    for (;;) {
        pollfd ready = {socket.get(), POLLIN, 0};
        if (::poll(&ready, 1, MillisecondsLeft(answerDeadline)) <= 0) {
            error = "起動中のウィンドウが応答しません";
            return HandOver::Failed;
        }
        char answer = 0;
        const ssize_t n = ::recv(socket.get(), &answer, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n == 1 && answer == kHandOverTaken) {
            return HandOver::Taken;
        }
        error = n == 1 && answer == kHandOverRefused
                    ? "起動中のウィンドウがパスを受け付けませんでした"
                    : "起動中のウィンドウが接続を閉じました";
        return HandOver::Failed;
    }
}

} // namespace tessaro::ui
