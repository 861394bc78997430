/*
 * Builds the page of output choices and ties its controls to OutputValues through the table
 * m_options, which serves reading, showing, locking and storing alike. Beside the table runs one
 * dependency: the directory edit and its browse button are usable only while RadioDirIn is chosen.
 * The toggled signals of the two directory buttons keep this up to date, and BringInLine sets it
 * afresh from the present state. The browse button fills the edit from a dialog that the page
 * borrows from its creator.
 */
#include "EtcPage.h"

#include "FormSelODir.h"
#include "SettingPages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tessaro::ui {

// formSelODir is kept as a reference and not owned, so it must outlive the page.
EtcPage::EtcPage(TFormSelODir& formSelODir, QWidget* parent)
    : QWidget(parent), m_formSelODir(formSelODir)
{
    setObjectName(QStringLiteral("SheetEtc"));
    QWidget* panel = AddRaisedPanel(this);

    RadioDelete = new QGroupBox(QStringLiteral("元ﾌｧｲﾙの削除"), panel);
    RadioDelete->setObjectName(QStringLiteral("RadioDelete"));
    radioDeleteItems = MakeRadioItems(RadioDelete, new QVBoxLayout(RadioDelete),
                                      {QStringLiteral("しない"), QStringLiteral("する"),
                                       QStringLiteral("する (ﾃﾞｨｽｸ上の痕跡も削除)")});

    GroupHeader = new QGroupBox(QStringLiteral("ﾍｯﾀﾞ情報"), panel);
    GroupHeader->setObjectName(QStringLiteral("GroupHeader"));
    CBCryptFN = MakeCheckBox(GroupHeader, "CBCryptFN", QStringLiteral("ﾍｯﾀﾞ内のﾌｧｲﾙ名を暗号化"));
    CBNoHeader = MakeCheckBox(GroupHeader, "CBNoHeader",
                              QStringLiteral("ﾍｯﾀﾞを使用しない (通常はチェックしないでください)"));
    auto* header = new QVBoxLayout(GroupHeader);
    header->addWidget(CBCryptFN);
    header->addWidget(CBNoHeader);

    GroupAtrrib = new QGroupBox(QStringLiteral("ﾌｧｲﾙｴﾝﾄﾘ"), panel);
    GroupAtrrib->setObjectName(QStringLiteral("GroupAtrrib"));
    CBTimeStamp = MakeCheckBox(GroupAtrrib, "CBTimeStamp", QStringLiteral("ﾀｲﾑｽﾀﾝﾌﾟの一致"));
    auto* entry = new QVBoxLayout(GroupAtrrib);
    entry->addWidget(CBTimeStamp);

    GroupOutDir = new QGroupBox(QStringLiteral("出力ﾃﾞｨﾚｸﾄﾘ"), panel);
    GroupOutDir->setObjectName(QStringLiteral("GroupOutDir"));
    // Both directory buttons have GroupOutDir as parent, and Qt makes radio buttons with the same
    // parent exclude each other, so they need no button group.
    RadioDirCur =
        new QRadioButton(QStringLiteral("元ファイルと同一ディレクトリに出力"), GroupOutDir);
    RadioDirCur->setObjectName(QStringLiteral("RadioDirCur"));
    RadioDirIn = new QRadioButton(QStringLiteral("出力ディレクトリを指定"), GroupOutDir);
    RadioDirIn->setObjectName(QStringLiteral("RadioDirIn"));
    EditOutDir = new QLineEdit(GroupOutDir);
    EditOutDir->setObjectName(QStringLiteral("EditOutDir"));
    EditOutDir->setAccessibleName(QStringLiteral("出力ディレクトリ"));
    EditOutDir->setMaxLength(255);
    ButtonOutDir = new QPushButton(QStringLiteral("参照(&F)"), GroupOutDir);
    ButtonOutDir->setObjectName(QStringLiteral("ButtonOutDir"));
    auto* outDir = new QGridLayout(GroupOutDir);
    outDir->addWidget(RadioDirCur, 0, 0, 1, 2);
    outDir->addWidget(RadioDirIn, 1, 0, 1, 2);
    outDir->addWidget(EditOutDir, 2, 0);
    outDir->addWidget(ButtonOutDir, 2, 1);

    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(RadioDelete, 0, 0);
    layout->addWidget(GroupAtrrib, 0, 1, Qt::AlignTop);
    layout->addWidget(GroupHeader, 1, 0, 1, 2);
    layout->addWidget(GroupOutDir, 2, 0, 1, 2);
    layout->setRowStretch(3, 1);

    // A change from code runs the handler exactly as a click does.
    connect(RadioDirCur, &QRadioButton::toggled, this, [this](bool on) {
        // Switching from one button to the other sends two signals. When RadioDirIn is chosen,
        // RadioDirCur reports false, which is ignored, and RadioDirIn reports true, which enables
        // the edit; the order of the two therefore does not matter.
        if (on) {
            RadioDirCurClick();
        }
    });
    connect(RadioDirIn, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            RadioDirInClick();
        }
    });
    connect(ButtonOutDir, &QPushButton::clicked, this, [this] { ButtonOutDirClick(); });

    using Option = OptionRow<OutputValues>;
    // ButtonOutDir has no row because it holds no value; as a child of GroupOutDir it is locked
    // along with that box.
    m_options = {
        Option::Radio("radioDelete", RadioDelete, radioDeleteItems, &OutputValues::RadioDelete),
        Option::Locked(GroupAtrrib),
        Option::Button("cbTimeStamp", CBTimeStamp, &OutputValues::CBTimeStamp),
        Option::Locked(GroupHeader),
        Option::Button("cbCryptFN", CBCryptFN, &OutputValues::CBCryptFN),
        Option::Button("cbNoHeader", CBNoHeader, &OutputValues::CBNoHeader),
        Option::Button("radioDirCur", RadioDirCur, &OutputValues::RadioDirCur),
        Option::Button("radioDirIn", RadioDirIn, &OutputValues::RadioDirIn),
        Option::Locked(GroupOutDir),
        // Locked with its group box; the radio buttons decide it otherwise.
        Option::Path("EditOutDir", EditOutDir, &OutputValues::EditOutDir, Lock::No),
    };
    // Comes after the connections as well as the table: the defaults tick RadioDirCur, and its
    // signal is what first disables the edit and the browse button.
    SetValues({});
}

OutputValues EtcPage::Values() const
{
    return TakeValues(m_options);
}

void EtcPage::SetValues(const OutputValues& values)
{
    ShowValues(m_options, values);
}

void EtcPage::SetLocked(bool locked)
{
    // Disabling a group box in Qt leaves the children's own setting alone, so after unlocking,
    // EditOutDir and ButtonOutDir are again as the directory buttons left them.
    LockControls(m_options, locked);
}

SettingRows EtcPage::Rows()
{
    return StoredRows(m_options);
}

void EtcPage::BringInLine()
{
    // Reads the button instead of waiting for a signal, which Qt sends only when the state
    // changes. With RadioDirIn off, both controls are disabled whatever RadioDirCur shows.
    const bool outDir = RadioDirIn->isChecked();
    EditOutDir->setEnabled(outDir);
    ButtonOutDir->setEnabled(outDir);
}

container::RemovalChoice EtcPage::DeleteItem() const
{
    // With no button chosen, checkedId() is -1, and that number is passed on for conversion.
    return container::RemovalChoiceFromNumber(radioDeleteItems->checkedId());
}

void EtcPage::SetDeleteItem(container::RemovalChoice item)
{
    // A choice without a button of that id leaves the selection as it is.
    if (auto* button = radioDeleteItems->button(int(item))) {
        button->setChecked(true);
    }
}

void EtcPage::RadioDirCurClick()
{
    EditOutDir->setEnabled(false);
    ButtonOutDir->setEnabled(false);
}

void EtcPage::RadioDirInClick()
{
    EditOutDir->setEnabled(true);
    ButtonOutDir->setEnabled(true);
}

void EtcPage::ButtonOutDirClick()
{
    // Without a chosen directory the result is empty and the edit keeps its text. A chosen one
    // goes only into the edit, from which Values takes it.
    if (const std::optional<QString> directory = m_formSelODir.ChooseDirectory()) {
        EditOutDir->setText(*directory);
    }
}

} // namespace tessaro::ui
