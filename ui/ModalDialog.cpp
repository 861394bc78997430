#include "ModalDialog.h"

#include "Fonts.h"
#include "ScreenFit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace tessaro::ui {

ModalDialog::ModalDialog(const QString& name, const QString& caption, QSize clientSize,
                         Placement placement, QWidget* parent)
    : QDialog(parent), m_placement(placement)
{
    setObjectName(name);
    setWindowTitle(caption);
    // A fixed border: the dialog cannot be resized.
    setFixedSize(Scaled(clientSize));
}

QSize ModalDialog::OuterSize() const
{
    if (isVisible()) {
        return frameGeometry().size();
    }
    // Not framed yet: the frame the main window has is the best guess.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QWindow* handle = owner ? owner->windowHandle() : nullptr;
    return size().grownBy(handle ? handle->frameMargins() : QMargins());
}

QPoint ModalDialog::StoredCorner() const
{
    // Placed once it has been moved: by a showing, by the user, or by the
    // stored settings.
    if (testAttribute(Qt::WA_Moved) || m_placement != Placement::Stored) {
        return pos();
    }
    return CentredOver(parentWidget() ? parentWidget()->window() : nullptr, OuterSize());
}

void ModalDialog::SetLeft(int left)
{
    move(left, StoredCorner().y());
}

void ModalDialog::SetTop(int top)
{
    move(StoredCorner().x(), top);
}

void ModalDialog::reject()
{
    done(mrCancel);
}

void ModalDialog::SetModalResult(QPushButton* button, ModalResult result)
{
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
}

void ModalDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Esc presses the cancel button, and only that.
        if (m_cancelButton && m_cancelButton->isEnabled()) {
            m_cancelButton->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ModalDialog::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        const QSize outer = OuterSize();
        if (m_placement == Placement::ScreenCentre) {
            const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
            const QScreen* screen = owner ? owner->screen() : this->screen();
            if (screen) {
                QRect frame(QPoint(), outer);
                frame.moveCenter(screen->availableGeometry().center());
                move(WhollyOnAScreen(frame).topLeft());
            }
        } else {
            // Where it was left (or stored), moved wholly onto a screen; the
            // first time with nothing stored, over the main window. A
            // position of its own also keeps Qt from centring the dialog on
            // its parent, so every later showing opens where the last one
            // was left.
            move(WhollyOnAScreen(QRect(StoredCorner(), outer)).topLeft());
        }
    }
    QDialog::showEvent(event);
}

} // namespace tessaro::ui
