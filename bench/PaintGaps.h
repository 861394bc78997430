#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <vector>

// The gaps between two paints of a watched widget (install it as the
// widget's event filter): how long the window went without a repaint.
class PaintGaps final : public QObject
{
public:
    explicit PaintGaps(QElapsedTimer& clock) : m_clock(clock) {}
    void Start() { m_last = m_clock.elapsed(), m_gaps.clear(); }
    // Every gap since Start, the time since the last paint included.
    std::vector<qint64> Stop()
    {
        Note();
        return m_gaps;
    }
    static qint64 Longest(const std::vector<qint64>& gaps)
    {
        return gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            Note();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Note()
    {
        const qint64 now = m_clock.elapsed();
        m_gaps.push_back(now - m_last);
        m_last = now;
    }
    QElapsedTimer& m_clock;
    qint64 m_last = 0;
    std::vector<qint64> m_gaps;
};
