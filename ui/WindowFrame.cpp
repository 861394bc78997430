#include "WindowFrame.h"

#include "ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tessaro::ui {
namespace {

// An outer frame as stored: four 32-bit numbers, kept in 64 bits so that
// sums of them (a right edge) cannot overflow.
struct StoredFrame
{
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 0;
    int64_t height = 0;
};

} // namespace

// What a load carries from row to row: the window's outer frame as restored
// so far.
struct FrameLoad
{
    QWidget& window;
    StoredFrame frame;
    bool positionStored = false;
};

namespace {

// The area the screens offer windows, all of them together; empty when no
// screen is known.
QRect AvailableArea()
{
    QRect area;
    for (const QScreen* screen : QGuiApplication::screens()) {
        area = area.united(screen->availableGeometry());
    }
    return area;
}

// An outer size no larger than the screens' available area: a stored
// 100000 × 100000 would otherwise become a window of 32767 × 32767 and
// gigabytes of backing store. A size of 0 or less is taken as 1.
QSize ClampedSize(int64_t width, int64_t height)
{
    const QRect area = AvailableArea();
    const int64_t maxWidth = area.isEmpty() ? 4096 : area.width();
    const int64_t maxHeight = area.isEmpty() ? 4096 : area.height();
    return QSize(int(std::clamp<int64_t>(width, 1, maxWidth)),
                 int(std::clamp<int64_t>(height, 1, maxHeight)));
}

// The widths of the window system's frame round the client area, as the
// window system says them now (zero until the window has been framed).
// QWidget::frameGeometry is not used: it is brought up to date only by a
// move or resize that follows the framing, and a window framed where it
// already was gets neither.
QMargins FrameMargins(const QWidget& w)
{
    const QWindow* window = w.windowHandle();
    return window ? window->frameMargins() : QMargins();
}

// The window's outer frame.
QRect OuterFrame(const QWidget& w)
{
    return w.geometry().marginsAdded(FrameMargins(w));
}

// Puts the outer frame at `topLeft` (when given) with the outer size `size`.
void PlaceOuterFrame(QWidget& w, std::optional<QPoint> topLeft, QSize size)
{
    const QMargins m = FrameMargins(w);
    const QSize client = size.shrunkBy(m);
    if (topLeft) {
        w.setGeometry(QRect(*topLeft + QPoint(m.left(), m.top()), client));
    } else {
        w.resize(client);
    }
}

// The stored frame as far as it has been read, moved wholly onto a screen:
// a frame stored for another screen layout, or at another scale, would leave
// part of the window (its Execute button) out of reach.
QRect FittedFrame(const FrameLoad& pass)
{
    const QSize size = ClampedSize(pass.frame.width, pass.frame.height);
    return WhollyOnAScreen(pass.frame.left, pass.frame.top, size.width(), size.height());
}

// Puts the window's outer frame where `pass.frame` says, as far as it has
// been read, wholly on a screen.
void ApplyFrame(FrameLoad& pass)
{
    const QRect fitted = FittedFrame(pass);
    PlaceOuterFrame(pass.window,
                    pass.positionStored ? std::optional<QPoint>(fitted.topLeft()) : std::nullopt,
                    fitted.size());
}

} // namespace

WindowFrame::WindowFrame(QWidget& window, std::function<void(QSize frame)> setSmallestSize)
    : m_window(window), m_setSmallestSize(std::move(setSmallestSize))
{
}

WindowFrame::~WindowFrame() = default;

SettingRows WindowFrame::Rows()
{
    QWidget* w = &m_window;
    const auto clamped = [w] {
        const QSize size = OuterFrame(*w).size();
        return ClampedSize(size.width(), size.height());
    };
    return {IntegerRow(
                "WindowsTop", [w] { return OuterFrame(*w).top(); },
                [this](int32_t v) {
                    m_load->frame.top = v;
                    m_load->positionStored = true;
                    ApplyFrame(*m_load);
                }),
            IntegerRow(
                "WindowsLeft", [w] { return OuterFrame(*w).left(); },
                [this](int32_t v) {
                    m_load->frame.left = v;
                    m_load->positionStored = true;
                    ApplyFrame(*m_load);
                }),
            IntegerRow(
                "WindowsWidth", [clamped] { return clamped().width(); },
                [this](int32_t v) {
                    m_load->frame.width = v;
                    ApplyFrame(*m_load);
                }),
            IntegerRow(
                "WindowsHeight", [clamped] { return clamped().height(); },
                [this](int32_t v) {
                    m_load->frame.height = v;
                    ApplyFrame(*m_load);
                })};
}

void WindowFrame::BeginLoad()
{
    const QRect placed = OuterFrame(m_window);
    m_load = std::make_unique<FrameLoad>(
        FrameLoad{m_window, {placed.x(), placed.y(), placed.width(), placed.height()}});
}

void WindowFrame::EndLoad()
{
    const QRect fitted = FittedFrame(*m_load);
    m_wantedFrame = QRect(m_load->positionStored ? fitted.topLeft() : QPoint(), fitted.size());
    m_wantedPosition = m_load->positionStored;
    m_load.reset();
    KeepOnceFramed();
}

void WindowFrame::KeepOnceFramed()
{
    // The window system puts its frame round the window after the first
    // show, and only then are the frame's widths known: the stored outer
    // frame (or the first start's 640 × 480) is put right once they are.
    // Until then the client area was sized as if there were no frame, and a
    // restart would find the window taller, and higher, each time.
    m_framedChecks = 0;
    m_appliedMargins = FrameMargins(m_window);
    if (!m_frameTimer) {
        m_frameTimer = std::make_unique<QTimer>();
        m_frameTimer->setInterval(50);
        QObject::connect(m_frameTimer.get(), &QTimer::timeout, [this] {
            const QMargins margins = FrameMargins(m_window);
            if (margins != m_appliedMargins) {
                m_appliedMargins = margins;
                m_setSmallestSize(
                    QSize(margins.left() + margins.right(), margins.top() + margins.bottom()));
                PlaceOuterFrame(m_window,
                                m_wantedPosition ? std::optional<QPoint>(m_wantedFrame.topLeft())
                                                 : std::nullopt,
                                m_wantedFrame.size());
            }
            // Long enough for any window manager to have framed the window.
            if (++m_framedChecks >= 60) {
                m_frameTimer->stop();
            }
        });
    }
    m_frameTimer->start();
}

} // namespace tessaro::ui
