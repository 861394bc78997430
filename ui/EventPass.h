#pragma once

#include <QElapsedTimer>

// How often the window lets pending events run while a scan or a run holds
// the thread: the scan offers a pass after every tenth file and the stream
// one every 40 KiB, far more often than the window needs to stay painted and
// answer the hand. A pass every few hundredths of a second keeps it as
// responsive to the eye, without spending the work on repainting.
namespace tessaro::ui {

class EventPassThrottle
{
public:
    static constexpr qint64 kInterval = 30; // milliseconds

    // Whether a pass is due: the first one always, then one per interval.
    bool Due() const { return !m_last.isValid() || m_last.elapsed() >= kInterval; }
    // A pass has just run.
    void Passed() { m_last.restart(); }
    // The next pass comes at once.
    void Reset() { m_last.invalidate(); }

private:
    QElapsedTimer m_last;
};

} // namespace tessaro::ui
