#include "KeyInput.h"

#include "base/SecretText.h"
#include "container/job/JobSettings.h"
#include "engine/KeyMaterial.h"
#include "platform/Cp932.h"
#include "platform/FileIo.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace tessaro::cli {
namespace {

// Room a key line gets at once, so that reading it never leaves an outgrown
// copy behind in freed memory (a longer line is refused anyway).
constexpr size_t kKeyLineRoom = 1024;

// Hands a key text over to its caller and clears every copy left here.
std::optional<std::string> HandOver(std::string& text)
{
    std::optional<std::string> key(std::move(text));
    base::ClearSecret(text);
    return key;
}

// Reads one line from `fd`, without the line break.
bool ReadLine(int fd, std::string& line)
{
    line.clear();
    line.reserve(kKeyLineRoom);
    char c;
    for (;;) {
        const ssize_t n = platform::ReadSome(fd, &c, 1);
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

// The terminal state a signal handler puts back: a signal that ends the
// program while echo is off must not leave the user's shell without echo.
int g_echoFd = -1;
termios g_echoSaved{};
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreEchoAndDie(int signal)
{
    if (g_echoFd >= 0) {
        ::tcsetattr(g_echoFd, TCSANOW, &g_echoSaved);
    }
    // Die of the same signal, as the shell expects of an interrupted program.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Echo off on the terminal for as long as it lives; every signal that would
// end the program meanwhile turns it on again first.
class EchoOff final
{
public:
    explicit EchoOff(int fd) : m_fd(fd)
    {
        if (::tcgetattr(fd, &m_saved) != 0) {
            return;
        }
        g_echoSaved = m_saved;
        g_echoFd = fd;
        struct sigaction action = {};
        action.sa_handler = RestoreEchoAndDie;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kPromptSignals); ++i) {
            ::sigaction(kPromptSignals[i], &action, &m_previous[i]);
        }
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        m_active = ::tcsetattr(fd, TCSANOW, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (g_echoFd != m_fd) {
            return;
        }
        if (m_active) {
            ::tcsetattr(m_fd, TCSANOW, &m_saved);
        }
        for (size_t i = 0; i < std::size(kPromptSignals); ++i) {
            ::sigaction(kPromptSignals[i], &m_previous[i], nullptr);
        }
        g_echoFd = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    struct sigaction m_previous[std::size(kPromptSignals)] = {};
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
    base::ClearSecret(second);
    if (!ok) {
        base::ClearSecret(first);
        error = "鍵が入力されてないよ";
        return std::nullopt;
    }
    if (confirm && !same) {
        base::ClearSecret(first);
        error = "2回入力された鍵が一致しません";
        return std::nullopt;
    }
    return HandOver(first);
}

std::optional<std::string> ReadKeyFromStdin(std::string& error)
{
    std::string line;
    if (!ReadLine(STDIN_FILENO, line)) {
        base::ClearSecret(line);
        error = "標準入力から鍵を読めません";
        return std::nullopt;
    }
    return HandOver(line);
}

bool ValidateKeyText(const std::string& utf8, std::string& error)
{
    switch (container::CheckKeyText(utf8)) {
    case container::KeyTextFit::Fits:
        return true;
    case container::KeyTextFit::NotCp932:
        error = "鍵に Shift_JIS で表せない文字があります";
        return false;
    case container::KeyTextFit::TooLong:
        error = "鍵が長すぎます (Shift_JIS で " + std::to_string(container::kKeyTextBytes) +
                " バイトまで)";
        return false;
    }
    return false;
}

std::optional<std::string> KeyLengthWarning(const std::string& utf8, engine::KeyInputMethod method,
                                            bool idea)
{
    const size_t length = platform::Utf8ToCp932(utf8).size();
    const size_t used = engine::KeyTextBytesUsed(method, idea);
    if (length <= used) {
        return std::nullopt;
    }
    const std::string how = method == engine::KeyInputMethod::HexText
                                ? "16進入力では 2 バイト目から、FEAL と DES は 16 桁、IDEA は 32 "
                                  "桁を使います"
                                : "FEAL と DES は 8 バイト、IDEA は 16 バイトを使います";
    return "警告: 鍵は " + std::to_string(length) + " バイトですが、使われるのは最初の " +
           std::to_string(used) + " バイトだけです (" + how + ")";
}

} // namespace tessaro::cli
