#pragma once

#include "container/job/ModalResult.h"

#include <QDialog>

class QPushButton;

// What the dialogs of the window share: a fixed client size, where they open,
// their left and top for the stored settings, the modal results as the
// windows number them, and the keys Esc and Enter.
namespace tessaro::ui {

using container::ModalResult;
using enum container::ModalResult;

class ModalDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModalDialog)
public:
    // Where a showing opens: where the dialog was last (centred over the
    // main window until the user or the stored settings place it), or
    // centred on the screen every time. Either way wholly on a screen.
    enum class Placement
    {
        Stored,
        ScreenCentre,
    };

    // The outer top-left corner on the screen, as the settings store it.
    // Never placed, it is where the next showing would open it.
    int Left() const { return StoredCorner().x(); }
    int Top() const { return StoredCorner().y(); }
    void SetLeft(int left);
    void SetTop(int top);

    // Shows the dialog modally and returns its modal result.
    ModalResult ShowModal() { return ModalResult(exec()); }

    // The title-bar close box (and a close asked for by code) gives Cancel.
    void reject() override;

protected:
    ModalDialog(const QString& name, const QString& caption, QSize clientSize, Placement placement,
                QWidget* parent);

    // `button` closes the dialog with `result` when pressed.
    void SetModalResult(QPushButton* button, ModalResult result);
    // The button that Esc presses; without one, Esc does nothing.
    void SetCancelButton(QPushButton* button) { m_cancelButton = button; }

    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPoint StoredCorner() const;
    // The outer size, with the frame the owner's window system gives windows.
    QSize OuterSize() const;

    Placement m_placement;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace tessaro::ui
