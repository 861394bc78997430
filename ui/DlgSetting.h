#pragma once

#include "ModalDialog.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

// The option settings dialog "動作設定". Its five check boxes are the run
// options themselves: the run, the output naming and the bulk registration
// read them when they need them. A change counts at once; there is no cancel.
namespace tessaro::ui {

class TDlgSetting final : public ModalDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDlgSetting)
public:
    explicit TDlgSetting(QWidget* parent = nullptr);

    QGroupBox* GroupBoxExec;
    QCheckBox* CBSelect;
    QGroupBox* GBEncrypt;
    QCheckBox* CBDontQav;
    QGroupBox* GBDecrypt;
    QCheckBox* CBOnlyQav;
    QGroupBox* GBOutFile;
    QCheckBox* CBAutoRen;
    QGroupBox* gbSetSelDir;
    QCheckBox* cbConfirmSubDir;
    QPushButton* ButtonClose;
};

} // namespace tessaro::ui
