#pragma once

#include "OptionRow.h"

#include "container/job/JobSettings.h"

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QProgressBar;
class QPushButton;
class QRadioButton;

// The command panel at the foot of the action panel: pre-processing, the
// execute mode, the Execute button and the progress bar.
namespace tessaro::ui {

class CommandPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommandPanel)
public:
    explicit CommandPanel(QWidget* parent = nullptr);

    container::CommandSettings Values() const;
    // Shows `values` as the user's own changes would (the handlers run).
    void SetValues(const container::CommandSettings& values);
    // Locks the panel's settings during a scan or a run (the Execute button
    // is the window's to decide).
    void SetLocked(bool locked);
    // The panel's rows of the settings kept between runs.
    SettingRows Rows();

    // The chosen item of `RadioSelED`.
    container::ExecuteMode ExecuteMode() const;
    void SetExecuteMode(container::ExecuteMode mode);

    QCheckBox* cbComp;
    QPushButton* ButtonExecute;
    QProgressBar* ProgressBar;

private:
    QGroupBox* gbPreProc;
    QCheckBox* cbTxtEnc;
    QGroupBox* RadioSelED;
    QButtonGroup* radioSelEDItems;
    // The panel's options, in the order they are shown, locked and stored.
    OptionRows<container::CommandSettings> m_options;
};

} // namespace tessaro::ui
