#pragma once

#include "OptionRow.h"

#include "container/job/JobSettings.h"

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

// What the page holds: the run's key settings and whether the key is kept
// between runs.
struct KeyValues : container::KeySettings
{
    bool CBKeySave = false;
};

class KeyPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyPage)
public:
    KeyPage(TPassDlg& passDlg, QWidget* parent = nullptr);

    // The key text is a copy of the edit's, in UTF-8: the caller clears it.
    KeyValues Values() const;
    // Shows `values` as the user's own changes would (the handlers run).
    void SetValues(const KeyValues& values);
    // Locks the page's controls during a scan or a run; unlocked, the
    // interlock decides again.
    void SetLocked(bool locked);
    // The page's rows of the settings kept between runs (the key itself is
    // kept apart, by the saved key store).
    SettingRows Rows();

    // The chosen item of `RadioKeyInput` (cast from -1 when none is chosen).
    engine::KeyInputMethod KeyInputMethod() const;
    void SetKeyInputMethod(engine::KeyInputMethod method);

    // The saved key as the window's settings keep it.
    bool KeepsKey() const;
    QString KeyText() const;
    void SetKeyText(const QString& text);
    // Whether the user changed the key text since it was last set from code.
    bool KeyTextModified() const;
    // Whether the key field shows a text, or the user changed it.
    bool KeyTextTouched() const;
    // Whether the key field can take `text` (at most 32 bytes in CP932).
    bool KeyTextFits(QString& text) const;
    QString KeyFile() const;
    void SetKeyFile(const QString& file);

    // The interlock: the key file controls with method 3, the key text
    // controls with the others.
    void RadioKeyInputClick();
    void ButtonKeyFileClick();
    void ButtonChkKeyClick();

    // The key file the Open dialog chose, empty when cancelled (a test may
    // replace it).
    std::function<QString()> chooseKeyFile;

    QLineEdit* EditKeyText;
    QLineEdit* EditKeyFile;
    QPushButton* ButtonKeyFile;
    QCheckBox* CBKeySave;

private:
    QGroupBox* RadioKeyInput;
    QButtonGroup* radioKeyInputItems;
    QLabel* LabelKeyText;
    QLabel* LabelKeyFile;
    QPushButton* ButtonChkKey;
    TPassDlg& m_passDlg;
    // The page's options, in the order they are shown, locked and stored.
    OptionRows<KeyValues> m_options;
};

} // namespace tessaro::ui
