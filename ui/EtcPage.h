#pragma once

#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The page "その他": what becomes of the source, what the header holds, the
// time stamp, and where outputs go.
namespace tessaro::ui {

class EtcPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EtcPage)
public:
    explicit EtcPage(QWidget* parent = nullptr);

    // The item index of `RadioDelete`: 0 keep, 1 delete, 2 wipe then delete.
    int DeleteItem() const;
    void SetDeleteItem(int item);

    void RadioDirCurClick();
    void RadioDirInClick();
    void ButtonOutDirClick();

    // The directory the output directory dialog chose, empty when cancelled
    // (a test may replace it).
    std::function<QString(const QString& current)> chooseOutputDirectory;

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
};

} // namespace tessaro::ui
