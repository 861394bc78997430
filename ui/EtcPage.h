#pragma once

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

class EtcPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EtcPage)
public:
    // `formSelODir` is the output directory dialog of the browse button.
    explicit EtcPage(TFormSelODir& formSelODir, QWidget* parent = nullptr);

    // The item index of `RadioDelete`: 0 keep, 1 delete, 2 wipe then delete.
    int DeleteItem() const;
    void SetDeleteItem(int item);

    void RadioDirCurClick();
    void RadioDirInClick();
    // The output directory dialog; on OK its directory goes into the edit.
    void ButtonOutDirClick();

    QGroupBox* RadioDelete;
    QButtonGroup* radioDeleteItems;
    QGroupBox* GroupHeader;
    QCheckBox* CBCryptFN;
    QCheckBox* CBNoHeader;
    QGroupBox* GroupAtrrib;
    QCheckBox* CBTimeStamp;
    QGroupBox* GroupOutDir;
    QRadioButton* RadioDirCur;
    QRadioButton* RadioDirIn;
    QLineEdit* EditOutDir;
    QPushButton* ButtonOutDir;

private:
    TFormSelODir& m_formSelODir;
};

} // namespace tessaro::ui
