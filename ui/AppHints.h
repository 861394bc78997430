#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// Hints of the form short part "|" long part. The short part is a control's
// tooltip (only for the controls that pop one up); the long part becomes the
// application's current hint while the pointer rests on the control, and the
// main window shows it in status panel 0.
namespace tessaro::ui {

// Gives `widget` the hint `hint`; `showTooltip` pops up the short part.
void SetHint(QWidget* widget, const QString& hint, bool showTooltip);

// The long part of `widget`'s hint; empty for a control without one.
QString LongHint(const QWidget* widget);

// Follows the pointer over the application's widgets and reports the long
// hint of the control under it whenever that changes.
class AppHints final : public QObject
{
    Q_OBJECT
public:
    explicit AppHints(std::function<void(const QString&)> show, QObject* parent = nullptr);

    // The current hint: the long part of the control under the pointer.
    const QString& Current() const { return m_current; }

    // Makes `widget` the control under the pointer (the pointer's events
    // call it; so can a test).
    void PointerOver(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const QString&)> m_show;
    QString m_current;
};

} // namespace tessaro::ui
