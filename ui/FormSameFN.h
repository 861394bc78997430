#pragma once

#include "ModalDialog.h"
#include "SettingRow.h"

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The output file name dialog "ファイルネームエラー": a run offers the name
// that is taken, and the user changes it or skips the file. OK only ever
// comes with a name that differs from the one offered.
namespace tessaro::ui {

class TFormSameFN final : public ModalDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormSameFN)
public:
    explicit TFormSameFN(QWidget* parent = nullptr);

    // The dialog's rows of the settings kept between runs: where it opens.
    SettingRows Rows();

    // Offers `name` (a file name with its extension, without directories),
    // shows the dialog modally and returns the changed name, or nothing when
    // the file is to be skipped.
    std::optional<QString> AskNewName(const QString& name);

    // Stores `name` as the offered name and puts it into the edit box.
    void SetOfferedName(const QString& name);
    const QString& OfferedName() const { return m_offeredName; }
    bool MayClose() const { return m_mayClose; }

    // "変更(&M)": the dialog may close when the text differs from the
    // offered name, byte for byte (a change of letter case counts).
    void ButtonModClick();
    // "スキップ(&S)": the dialog may close.
    void ButtonCanClick();
    // Whether a press of either button closes the dialog.
    bool FormCloseQuery() const { return m_mayClose; }

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* EditOutFile;
    QPushButton* ButtonMod;
    QPushButton* ButtonCan;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A button press: its click handler runs, then the close is asked for;
    // a refused close leaves the dialog open as it was.
    void Press(ModalResult result, void (TFormSameFN::*clickHandler)());

    QString m_offeredName;
    // Changed only by the two click handlers; kept between showings.
    bool m_mayClose = false;
};

} // namespace tessaro::ui
