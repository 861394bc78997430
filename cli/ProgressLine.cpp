/*
 * Builds a status line that fits the terminal and redraws it in place on standard error. Draw asks
 * TerminalColumns for the width on each drawing, so a resized window is followed, and has
 * ComposeProgressLine make the text. That adds the parts in order of importance, measuring with
 * DisplayWidth what is already there, and FitWidth cuts whatever is still too long. All widths
 * rest on NextCharacter, which decodes by the process's locale, so a UTF-8 locale must be set for
 * kanji to count as two columns.
 */
#include "ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace tessaro::cli {
namespace {

// The next character of `text` from `at`: its byte length and its columns.
struct Character
{
    size_t bytes;
    int columns;
};

// Never returns zero bytes, so the loops that step by it always end. A NUL, an invalid byte and a
// sequence cut short each count as one byte and one column; each call starts from a fresh state,
// so a bad byte does not spoil the next.
Character NextCharacter(std::string_view text, size_t at)
{
    std::mbstate_t state{};
    wchar_t wide = 0;
    const size_t n = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
    if (n == 0 || n == size_t(-1) || n == size_t(-2)) {
        return {1, 1}; // shown as one replacement character
    }
    const int width = ::wcwidth(wide);
    return {n, width < 0 ? 1 : width};
}

std::string Mib(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", bytes / (1024 * 1024));
    return text;
}

} // namespace

int DisplayWidth(std::string_view text)
{
    int columns = 0;
    for (size_t at = 0; at < text.size();) {
        const Character c = NextCharacter(text, at);
        columns += c.columns;
        at += c.bytes;
    }
    return columns;
}

std::string_view FitWidth(std::string_view text, int columns)
{
    int used = 0;
    size_t at = 0;
    while (at < text.size()) {
        const Character c = NextCharacter(text, at);
        // A wide character that would straddle the limit is left out: with 2 columns, "a漢" gives
        // "a", as 1 + 2 exceeds 2.
        if (used + c.columns > columns) {
            break;
        }
        used += c.columns;
        at += c.bytes;
    }
    return text.substr(0, at);
}

std::optional<std::string> TimeLeft(double done, double total, double seconds)
{
    // Keeps the division below from a zero divisor and the result from going negative.
    if (done <= 0 || seconds < 0.2 || total < done) {
        return std::nullopt;
    }
    // Assumes the pace so far holds: 25 of 100 done in 10 seconds leaves 10 * 75 / 25 = 30, shown
    // as "0:30".
    const auto left = long(std::lround(seconds * (total - done) / done));
    char text[32];
    if (left >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", left / 3600, left / 60 % 60, left % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", left / 60, left % 60);
    }
    return std::string(text);
}

std::string ComposeProgressLine(const ProgressState& state, int columns)
{
    const int room = std::max(columns - 1, 0);
    // The clamp also keeps both repeat counts of the bar from going negative.
    const int percent = std::clamp(state.percent, 0, 100);
    // First what the line is for: how far, how many files, how long yet.
    std::string line = std::to_string(percent) + "%";
    if (state.fileCount > 0) {
        line += " " + std::to_string(state.fileNumber) + "/" + std::to_string(state.fileCount);
    }
    line +=
        " 残り " +
        TimeLeft(state.doneBytes, state.totalBytes, state.seconds).value_or(std::string("--:--"));
    // Some room is kept for the name; the bytes, the rate and the bar come
    // only where they fit beside it.
    const int nameShare = state.name.empty() ? 0 : std::min(DisplayWidth(state.name), 16) + 1;
    // Captures the line by reference, so each test counts the parts already added; the 1 is the
    // blank before the part.
    const auto fits = [&](const std::string& part) {
        return DisplayWidth(line) + 1 + DisplayWidth(part) + nameShare <= room;
    };
    if (state.bytes) {
        const double rate =
            state.seconds > 0 ? state.doneBytes / state.seconds / (1024 * 1024) : 0.0;
        char rateText[32];
        std::snprintf(rateText, sizeof rateText, "%.1f MiB/s", rate);
        for (const std::string& part :
             {Mib(state.doneBytes) + "/" + Mib(state.totalBytes) + " MiB", std::string(rateText)}) {
            if (!fits(part)) {
                // Stops at the first part that does not fit, so the rate never stands without the
                // byte counts.
                break;
            }
            line += " " + part;
        }
    }
    // The 3 covers a blank and two brackets. At 50 percent a bar of 30 gets 15 marks.
    const int barWidth = std::min(30, room - DisplayWidth(line) - 3 - nameShare);
    if (barWidth >= 10) {
        const int filled = percent * barWidth / 100;
        line += " [" + std::string(size_t(filled), '#') +
                std::string(size_t(barWidth - filled), ' ') + "]";
    }
    const int left = room - DisplayWidth(line) - 1;
    if (!state.name.empty() && left >= 4) {
        const int width = DisplayWidth(state.name);
        if (width <= left) {
            line += " " + std::string(state.name);
        } else {
            // The end of a name tells most: a long one loses its start.
            size_t at = 0;
            int rest = width;
            // Three columns are held back for the dots: with 10 left, a name of 20 columns is cut
            // from the front until at most 7 remain.
            while (at < state.name.size() && rest > left - 3) {
                const Character c = NextCharacter(state.name, at);
                rest -= c.columns;
                at += c.bytes;
            }
            line += " ..." + std::string(state.name.substr(at));
        }
    }
    return std::string(FitWidth(line, room));
}

int TerminalColumns()
{
    struct winsize size
    {
    };
    // A terminal may report zero columns when its size was never set; that is treated like a
    // failed call.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

void ProgressLine::Draw(const ProgressState& state)
{
    if (!m_enabled) {
        return;
    }
    // A few times a second is enough; the first drawing comes at once.
    const auto now = std::chrono::steady_clock::now();
    // Clear resets m_drawn, so the first Draw after it is not held back by the interval.
    if (m_drawn && now - m_last < std::chrono::milliseconds(100)) {
        return;
    }
    m_last = now;
    const std::string line = ComposeProgressLine(state, TerminalColumns());
    // Returns to the first column and erases to the end, so a shorter line leaves no remains of a
    // longer one. The name is written as given and must be escaped beforehand.
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    m_drawn = true;
}

// Call it before printing anything else to standard error, so that the message starts on an empty
// line. Repeated calls, the destructor's included, write nothing.
void ProgressLine::Clear()
{
    if (m_drawn) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_drawn = false;
    }
}

} // namespace tessaro::cli
