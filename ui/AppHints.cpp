#include "AppHints.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QRadioButton>
#include <QWidget>

namespace tessaro::ui {
namespace {

constexpr const char* kLongHintProperty = "tessaroLongHint";

} // namespace

void SetHint(QWidget* widget, const QString& hint, bool showTooltip)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    const QString shortPart = bar < 0 ? hint : hint.left(bar);
    const QString longPart = bar < 0 ? hint : hint.mid(bar + 1);
    widget->setProperty(kLongHintProperty, longPart);
    widget->setToolTip(showTooltip ? shortPart : QString());
    // Screen readers hear the long part, as the status bar shows it.
    widget->setAccessibleDescription(longPart);
}

QString LongHint(const QWidget* widget)
{
    return widget ? widget->property(kLongHintProperty).toString() : QString();
}

AppHints::AppHints(std::function<void(const QString&)> show, QObject* parent)
    : QObject(parent), m_show(std::move(show))
{
    qApp->installEventFilter(this);
}

void AppHints::PointerOver(const QWidget* widget)
{
    // The buttons of a radio group have the group's hint, as the group's own
    // items do.
    if (qobject_cast<const QRadioButton*>(widget) && LongHint(widget).isEmpty()) {
        widget = widget->parentWidget();
    }
    const QString hint = LongHint(widget);
    if (hint != m_current) {
        m_current = hint;
        m_show(m_current);
    }
}

bool AppHints::eventFilter(QObject* watched, QEvent* event)
{
    // Entering or leaving any control: ask which control the pointer is on
    // now (a child's leave does not re-enter its parent).
    if ((event->type() == QEvent::Enter || event->type() == QEvent::Leave) &&
        watched->isWidgetType()) {
        PointerOver(QApplication::widgetAt(QCursor::pos()));
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tessaro::ui
