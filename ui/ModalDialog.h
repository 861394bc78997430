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
    // Where a showing opens: where the dialog was last (the top-left corner
    // of the screen until the user or the stored settings move it), or
    // centred on the screen every time.
    enum class Placement
    {
        Stored,
        ScreenCentre,
    };

    // The outer top-left corner on the screen, as the settings store it.
    int Left() const { return pos().x(); }
    int Top() const { return pos().y(); }
    void SetLeft(int left) { move(left, Top()); }
    void SetTop(int top) { move(Left(), top); }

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
    Placement m_placement;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace tessaro::ui
