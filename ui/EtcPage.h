#pragma once

#include "OptionRow.h"

#include "container/job/JobSettings.h"

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The page "その他": what becomes of the source, what the header holds, the
// time stamp, and where outputs go.
namespace tessaro::ui {

class TFormSelODir;

// What the page holds: the run's output settings and the button of the
// source's own directory, which the stored settings keep apart (so both
// buttons may be off).
struct OutputValues : container::OutputSettings
{
    bool RadioDirCur = true;
};

class EtcPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EtcPage)
public:
    // `formSelODir` is the output directory dialog of the browse button.
    explicit EtcPage(TFormSelODir& formSelODir, QWidget* parent = nullptr);

    OutputValues Values() const;
    // Shows `values` as the user's own changes would (the handlers run).
    void SetValues(const OutputValues& values);
    // Locks the page's controls during a scan or a run.
    void SetLocked(bool locked);
    // The page's rows of the settings kept between runs.
    SettingRows Rows();
    // The output directory's edit and button follow `RadioDirIn`.
    void BringInLine();

    // The chosen item of `RadioDelete`.
    container::RemovalChoice DeleteItem() const;
    void SetDeleteItem(container::RemovalChoice item);

    void RadioDirCurClick();
    void RadioDirInClick();
    // The output directory dialog; on OK its directory goes into the edit.
    void ButtonOutDirClick();

    QCheckBox* CBCryptFN;
    QCheckBox* CBNoHeader;
    QCheckBox* CBTimeStamp;
    QRadioButton* RadioDirCur;
    QRadioButton* RadioDirIn;
    QLineEdit* EditOutDir;
    QPushButton* ButtonOutDir;

private:
    QGroupBox* RadioDelete;
    QButtonGroup* radioDeleteItems;
    QGroupBox* GroupHeader;
    QGroupBox* GroupAtrrib;
    QGroupBox* GroupOutDir;
    TFormSelODir& m_formSelODir;
    // The page's options, in the order they are shown, locked and stored.
    OptionRows<OutputValues> m_options;
};

} // namespace tessaro::ui
