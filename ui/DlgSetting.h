#pragma once

#include "ModalDialog.h"
#include "OptionRow.h"

#include "container/job/JobSettings.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

// The option settings dialog "動作設定". Its five check boxes are the run
// options themselves: the run, the output naming and the bulk registration
// read them when they need them. A change counts at once; there is no cancel.
namespace tessaro::ui {

// What the dialog holds: the run's options and whether a bulk registration
// of a directory asks first.
struct OptionValues : container::OptionSettings
{
    bool cbConfirmSubDir = true;
};

class TDlgSetting final : public ModalDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDlgSetting)
public:
    explicit TDlgSetting(QWidget* parent = nullptr);

    OptionValues Values() const;
    // Shows `values` as the user's own changes would (the handlers run).
    void SetValues(const OptionValues& values);
    // The dialog's rows of the settings kept between runs: where it opens,
    // then its boxes.
    SettingRows Rows();

    QCheckBox* CBSelect;
    QCheckBox* CBDontQav;
    QCheckBox* CBOnlyQav;
    QCheckBox* CBAutoRen;
    QCheckBox* cbConfirmSubDir;
    QPushButton* ButtonClose;

private:
    QGroupBox* GroupBoxExec;
    QGroupBox* GBEncrypt;
    QGroupBox* GBDecrypt;
    QGroupBox* GBOutFile;
    QGroupBox* gbSetSelDir;
    // The dialog's options, in the order they are shown and stored.
    OptionRows<OptionValues> m_options;
};

} // namespace tessaro::ui
