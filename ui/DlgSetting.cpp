/*
 * Builds a dialog of option check boxes, each in a titled group, and ties the boxes to the fields
 * of OptionValues through the table m_options. Values reads the boxes at the moment of the call
 * and SetValues writes them, so the boxes themselves are the only copy of the options held here.
 * Rows puts the dialog's position ahead of the option rows made from the same table. The
 * constructor has to create the boxes before the table, and the table before the first SetValues.
 */
#include "DlgSetting.h"

#include "Fonts.h"
#include "SettingPages.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaro::ui {
namespace {

// A group box holding one check box.
QGroupBox* Group(QWidget* parent, const char* name, const QString& caption, QCheckBox*& box,
                 const char* boxName, const QString& boxCaption)
{
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(QString::fromLatin1(name));
    // box is a reference to the caller's pointer, so this sets the dialog's member, such as
    // CBSelect, while the group box is the return value.
    box = MakeCheckBox(group, boxName, boxCaption);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(12, 6, 8, 8);
    layout->addWidget(box);
    return group;
}

} // namespace

TDlgSetting::TDlgSetting(QWidget* parent)
    : ModalDialog(QStringLiteral("TDlgSetting"), QStringLiteral("動作設定"), QSize(379, 269),
                  Placement::Stored, parent)
{
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);

    GroupBoxExec = Group(panel, "GroupBoxExec", QStringLiteral("実行"), CBSelect, "CBSelect",
                         QStringLiteral("選択されたファイルのみ"));
    GBEncrypt = Group(panel, "GBEncrypt", QStringLiteral("暗号化"), CBDontQav, "CBDontQav",
                      QStringLiteral("QAVファイルは対象外"));
    GBDecrypt = Group(panel, "GBDecrypt", QStringLiteral("復号化"), CBOnlyQav, "CBOnlyQav",
                      QStringLiteral("QAVファイルのみ"));
    GBOutFile = Group(panel, "GBOutFile", QStringLiteral("出力ファイル"), CBAutoRen, "CBAutoRen",
                      QStringLiteral("同一ファイルが存在する時、自動的にリネームする"));
    gbSetSelDir = Group(panel, "gbSetSelDir", QStringLiteral("ディレクトリ選択"), cbConfirmSubDir,
                        "cbConfirmSubDir", QStringLiteral("ディレクトリ一括登録時に確認する"));

    auto* groups = new QGridLayout(panel);
    groups->setContentsMargins(8, 6, 8, 8);
    groups->setHorizontalSpacing(8);
    groups->setVerticalSpacing(2);
    groups->setColumnStretch(0, 1);
    groups->setColumnStretch(1, 1);
    groups->addWidget(GroupBoxExec, 0, 0, 1, 2);
    groups->addWidget(GBEncrypt, 1, 0);
    groups->addWidget(GBDecrypt, 1, 1);
    groups->addWidget(GBOutFile, 2, 0, 1, 2);
    groups->addWidget(gbSetSelDir, 3, 0, 1, 2);

    // Closing keeps what the boxes show; it is no default button, so Enter
    // on a check box does not close the dialog.
    ButtonClose = new QPushButton(QStringLiteral("閉じる(&C)"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setAutoDefault(false);
    ButtonClose->setFixedSize(Scaled(QSize(89, 25)));
    SetModalResult(ButtonClose, mrOk);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 8);
    layout->setSpacing(8);
    layout->addWidget(panel, 1);
    layout->addWidget(ButtonClose, 0, Qt::AlignHCenter);

    using Option = OptionRow<OptionValues>;
    // Most of these fields come from the base container::OptionSettings, and cbConfirmSubDir from
    // OptionValues itself. A pointer to a base member converts to one of the derived type, so one
    // table serves both. The strings are names for the stored settings and differ in case from the
    // object names, so the two should not be brought into line: values stored under the old names
    // would no longer be found.
    m_options = {
        Option::Button("DlgSetting_cbSelect", CBSelect, &OptionValues::CBSelect),
        Option::Button("DlgSetting_cbDontQav", CBDontQav, &OptionValues::CBDontQav),
        Option::Button("DlgSetting_cbOnlyQav", CBOnlyQav, &OptionValues::CBOnlyQav),
        Option::Button("DlgSetting_cbAutoRen", CBAutoRen, &OptionValues::CBAutoRen),
        Option::Button("DlgSetting_cbConfirmSubDir", cbConfirmSubDir,
                       &OptionValues::cbConfirmSubDir),
    };
    // Shows the defaults of OptionValues, so cbConfirmSubDir starts ticked.
    SetValues({});
}

OptionValues TDlgSetting::Values() const
{
    return TakeValues(m_options);
}

void TDlgSetting::SetValues(const OptionValues& values)
{
    ShowValues(m_options, values);
}

SettingRows TDlgSetting::Rows()
{
    // The dialog's top has always been stored under the name "DlgSetttin_Top".
    SettingRows rows = {DialogRow("DlgSetting_Left", *this, false),
                        DialogRow("DlgSetttin_Top", *this, true)};
    AppendRows(rows, StoredRows(m_options));
    return rows;
}

} // namespace tessaro::ui
