#pragma once

#include "ModalDialog.h"

class QLabel;
class QPushButton;

// The cancel dialog "処理の中止", shown when Execute is pressed during a
// run: go on, stop everything, or stop this file.
namespace tessaro::ui {

class TFormCancel final : public ModalDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormCancel)
public:
    explicit TFormCancel(QWidget* parent = nullptr);

    // Shows the dialog modally and returns mrIgnore (go on), mrCancel (stop
    // the whole run; also Enter and the title-bar close box) or mrRetry
    // (stop this file).
    ModalResult Ask() { return ShowModal(); }

    QLabel* Label1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace tessaro::ui
