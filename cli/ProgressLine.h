#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The progress line of tessaro-cli on a terminal: one line of the
// terminal's width, redrawn in place, never wrapped.
namespace tessaro::cli {

// What the line shows.
struct ProgressState
{
    int percent = 0;
    int fileNumber = 0; // the file under way, or the files done; 0: not shown
    int fileCount = 0;
    double doneBytes = 0; // or any other measure of the work, with `bytes` false
    double totalBytes = 0;
    bool bytes = true;     // the measure is bytes: their count and rate are shown
    double seconds = 0;    // since the work shown began
    std::string_view name; // the file under way (escaped already), or empty
};

// The columns `text` (UTF-8) takes on a terminal: a wide character (a kanji)
// two, a combining one none, an undecodable byte one.
int DisplayWidth(std::string_view text);

// The longest start of `text` that takes at most `columns` columns, cut
// between characters.
std::string_view FitWidth(std::string_view text, int columns);

// The line for `state` in at most `columns - 1` columns (the last column
// is left free: writing into it makes some terminals wrap): the percentage,
// "n/m" files, the time left, the bar, the bytes and the rate as far as
// they fit, then as much of the name as is left room for.
std::string ComposeProgressLine(const ProgressState& state, int columns);

// The time left, as "1:02:03" or "2:03"; nothing until it can be told.
std::optional<std::string> TimeLeft(double done, double total, double seconds);

// Draws the line on standard error when it is a terminal, at most ten times
// a second, and clears it again.
class ProgressLine final
{
public:
    explicit ProgressLine(bool enabled) : m_enabled(enabled) {}
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool Enabled() const { return m_enabled; }
    void Draw(const ProgressState& state);
    void Clear();

private:
    bool m_enabled;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_last;
};

// The width of the terminal on standard error; 80 when it cannot be told.
int TerminalColumns();

} // namespace tessaro::cli
