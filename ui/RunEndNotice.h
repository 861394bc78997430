#pragma once

class QString;
class QWidget;

// The end of a run that the user may not be watching: when `window` is not
// the active window, it asks for attention (the task bar's urgency hint) and
// the desktop's notification service shows `text`. Where no notification
// service answers on the session bus, the attention alone remains; nothing
// waits for the service.
namespace tessaro::ui {

void NoticeRunEnd(QWidget& window, const QString& text);

} // namespace tessaro::ui
