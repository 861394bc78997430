#include "KeyInput.h"

#include "platform/Cp932.h"
#include "platform/SecretText.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace tessaro::cli {
namespace {

constexpr size_t kKeyFieldBytes = 32;
// Room a key line gets at once, so that reading it never leaves an outgrown
// copy behind in freed memory (a longer line is refused anyway).
constexpr size_t kKeyLineRoom = 1024;

// Hands a key text over to its caller and clears every copy left here.
std::optional<std::string> HandOver(std::string& text)
{
    std::optional<std::string> key(std::move(text));
    platform::ClearSecret(text);
    return key;
}

// Reads one line from `fd`, without the line break.
bool ReadLine(int fd, std::string& line)
{
    line.clear();
    line.reserve(kKeyLineRoom);
    char c;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return !line.empty();
        }
        if (c == '\n') {
            break;
        }
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

// Echo off on the terminal for as long as it lives.
class EchoOff final
{
public:
    explicit EchoOff(int fd) : m_fd(fd)
    {
        if (::tcgetattr(fd, &m_saved) == 0) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            quiet.c_lflag |= ECHONL;
            m_active = ::tcsetattr(fd, TCSANOW, &quiet) == 0;
        }
    }
    ~EchoOff()
    {
        if (m_active) {
            ::tcsetattr(m_fd, TCSANOW, &m_saved);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

// Echo goes off before the prompt appears, so nothing typed after the prompt
// is ever shown (or flushed away by the change of mode).
bool Ask(int fd, const char* prompt, std::string& out)
{
    EchoOff quiet(fd);
    if (::write(fd, prompt, std::char_traits<char>::length(prompt)) < 0) {
        return false;
    }
    return ReadLine(fd, out);
}

} // namespace

std::optional<std::string> ReadKeyFromTerminal(bool confirm, std::string& error)
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "端末がありません。鍵は --key-stdin で標準入力から渡してください";
        return std::nullopt;
    }
    std::string first, second;
    const bool ok = Ask(fd, "鍵を入力してください: ", first) &&
                    (!confirm || Ask(fd, "確認のため、もう一度入力してください: ", second));
    ::close(fd);
    const bool same = first == second;
    platform::ClearSecret(second);
    if (!ok) {
        platform::ClearSecret(first);
        error = "鍵が入力されてないよ";
        return std::nullopt;
    }
    if (confirm && !same) {
        platform::ClearSecret(first);
        error = "2回入力された鍵が一致しません";
        return std::nullopt;
    }
    return HandOver(first);
}

std::optional<std::string> ReadKeyFromStdin(std::string& error)
{
    std::string line;
    if (!ReadLine(STDIN_FILENO, line)) {
        platform::ClearSecret(line);
        error = "標準入力から鍵を読めません";
        return std::nullopt;
    }
    return HandOver(line);
}

bool ValidateKeyText(const std::string& utf8, std::string& error)
{
    bool lossless = true;
    std::string bytes = platform::Utf8ToCp932(utf8, &lossless);
    const size_t length = bytes.size();
    platform::ClearSecret(bytes);
    if (!lossless) {
        error = "鍵に Shift_JIS で表せない文字があります";
        return false;
    }
    if (length > kKeyFieldBytes) {
        error = "鍵が長すぎます (Shift_JIS で 32 バイトまで)";
        return false;
    }
    return true;
}

} // namespace tessaro::cli
