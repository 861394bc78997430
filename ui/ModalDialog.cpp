#include "ModalDialog.h"

#include "Fonts.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

namespace tessaro::ui {

ModalDialog::ModalDialog(const QString& name, const QString& caption, QSize clientSize,
                         Placement placement, QWidget* parent)
    : QDialog(parent), m_placement(placement)
{
    setObjectName(name);
    setWindowTitle(caption);
    // A fixed border: the dialog cannot be resized.
    setFixedSize(Scaled(clientSize));
    if (m_placement == Placement::Stored) {
        // Nothing stored yet: the top-left corner of the screen. A position
        // of its own also keeps Qt from centring the dialog on its parent,
        // so every later showing opens where the last one was left.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            move(screen->availableGeometry().topLeft());
        } else {
            move(0, 0);
        }
    }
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
    if (m_placement == Placement::ScreenCentre && !event->spontaneous()) {
        const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        const QScreen* screen = owner ? owner->screen() : this->screen();
        if (screen) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
}

} // namespace tessaro::ui
