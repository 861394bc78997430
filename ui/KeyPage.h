#pragma once

#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The page "鍵管理": how the key is given, and the key text or key file.
namespace tessaro::ui {

class TPassDlg;

class KeyPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyPage)
public:
    KeyPage(TPassDlg& passDlg, QWidget* parent = nullptr);

    // The item index of `RadioKeyInput` (0 to 3; -1 when none is chosen).
    int KeyInputMethod() const;
    void SetKeyInputMethod(int item);

    // The interlock: the key file controls with method 3, the key text
    // controls with the others.
    void RadioKeyInputClick();
    void ButtonKeyFileClick();
    void ButtonChkKeyClick();

    // The key file the Open dialog chose, empty when cancelled (a test may
    // replace it).
    std::function<QString()> chooseKeyFile;

    QGroupBox* RadioKeyInput;
    QButtonGroup* radioKeyInputItems;
    QLabel* LabelKeyText;
    QLineEdit* EditKeyText;
    QPushButton* ButtonChkKey;
    QLabel* LabelKeyFile;
    QLineEdit* EditKeyFile;
    QPushButton* ButtonKeyFile;
    QCheckBox* CBKeySave;

private:
    TPassDlg& m_passDlg;
};

} // namespace tessaro::ui
