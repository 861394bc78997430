#pragma once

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

    // The item of `RadioSelED`: 0 automatic, 1 encrypt, 2 decrypt.
    int ExecuteMode() const;
    void SetExecuteMode(int item);

    QGroupBox* gbPreProc;
    QCheckBox* cbComp;
    QCheckBox* cbTxtEnc;
    QGroupBox* RadioSelED;
    QButtonGroup* radioSelEDItems;
    QPushButton* ButtonExecute;
    QProgressBar* ProgressBar;
};

} // namespace tessaro::ui
