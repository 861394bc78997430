#pragma once

#include "SettingRow.h"

#include <QMargins>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>

class QTimer;
class QWidget;

// The window's outer frame among the settings kept between runs: its four
// rows, restored as far as they were read and wholly on a screen, and put
// right again once the window system has framed the window.
namespace tessaro::ui {

// The smallest outer frame of the window.
inline constexpr int kMinimumOuterWidth = 380;
inline constexpr int kMinimumOuterHeight = 470;

struct FrameLoad;

class WindowFrame final
{
public:
    // `setSmallestSize` sets the smallest size a user can drag the window
    // to, for the window system's frame widths.
    WindowFrame(QWidget& window, std::function<void(QSize frame)> setSmallestSize);
    ~WindowFrame();

    // The outer frame, window system's frame included. A size is never
    // saved larger than the screens offer. The rows are applied only
    // between BeginLoad and EndLoad.
    SettingRows Rows();

    // A load starts from the frame the window has now.
    void BeginLoad();
    // A load has ended: the frame restored so far stays, also once the
    // window system has framed the window.
    void EndLoad();

private:
    void KeepOnceFramed();

    QWidget& m_window;
    std::function<void(QSize)> m_setSmallestSize;
    std::unique_ptr<FrameLoad> m_load; // during a load
    QRect m_wantedFrame;               // outer
    bool m_wantedPosition = false;
    QMargins m_appliedMargins;
    int m_framedChecks = 0;
    std::unique_ptr<QTimer> m_frameTimer;
};

} // namespace tessaro::ui
