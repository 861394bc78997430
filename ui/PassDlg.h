#pragma once

#include "ModalDialog.h"
#include "SettingRow.h"

class QLineEdit;

// The key confirmation dialog "確認": the key typed a second time.
namespace tessaro::ui {

class TPassDlg final : public ModalDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPassDlg)
public:
    explicit TPassDlg(QWidget* parent = nullptr);

    // The dialog's rows of the settings kept between runs: where it opens.
    SettingRows Rows();

    QLineEdit* EditKeyText;
};

} // namespace tessaro::ui
