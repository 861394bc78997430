/*
 * Builds the settings page for the ciphers, the FEAL rounds and the chaining mode, and moves its
 * values in and out through one table, m_options. The constructor creates the controls first, then
 * the table that points at them, and only then shows the default values. Reading, showing, locking
 * and storing all go through that table, so a new option needs a row there. The tick of FEAL also
 * drives the enabled state of the rounds list through CBFealClick.
 */
#include "AlgorithmPage.h"

#include "SettingPages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tessaro::ui {

AlgorithmPage::AlgorithmPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SheetAlgorithm"));
    QWidget* panel = AddRaisedPanel(this);

    GroupAlgorithm = new QGroupBox(QStringLiteral("暗号ｱﾙｺﾞﾘｽﾟﾑ"), panel);
    GroupAlgorithm->setObjectName(QStringLiteral("GroupAlgorithm"));
    CBFeal = MakeCheckBox(GroupAlgorithm, "CBFeal", QStringLiteral("FEAL"));
    CBDes = MakeCheckBox(GroupAlgorithm, "CBDes", QStringLiteral("DES"));
    CBIdea = MakeCheckBox(GroupAlgorithm, "CBIdea", QStringLiteral("IDEA"));
    CBReserved = MakeCheckBox(GroupAlgorithm, "CBReserved", QStringLiteral("Reserved"));
    CBReserved->setEnabled(false);
    auto* ciphers = new QVBoxLayout(GroupAlgorithm);
    for (QCheckBox* box : {CBFeal, CBDes, CBIdea, CBReserved}) {
        ciphers->addWidget(box);
    }

    GroupFeal = new QGroupBox(QStringLiteral("FEALの設定"), panel);
    GroupFeal->setObjectName(QStringLiteral("GroupFeal"));
    LabelFeal = new QLabel(QStringLiteral("処理段数"), GroupFeal);
    LabelFeal->setObjectName(QStringLiteral("LabelFeal"));
    ComboBoxFeal = new QComboBox(GroupFeal);
    ComboBoxFeal->setObjectName(QStringLiteral("ComboBoxFeal"));
    ComboBoxFeal->setAccessibleName(QStringLiteral("処理段数"));
    for (const int rounds : container::kFealRoundChoices) {
        ComboBoxFeal->addItem(QString::number(rounds));
    }
    // As many visible rows as there are choices, so the open list need not scroll.
    ComboBoxFeal->setMaxVisibleItems(int(std::size(container::kFealRoundChoices)));
    LabelFeal->setBuddy(ComboBoxFeal);
    auto* feal = new QHBoxLayout(GroupFeal);
    feal->addWidget(LabelFeal);
    feal->addWidget(ComboBoxFeal, 1);

    RadioChain = new QGroupBox(QStringLiteral("連鎖モード"), panel);
    RadioChain->setObjectName(QStringLiteral("RadioChain"));
    radioChainItems = MakeRadioItems(
        RadioChain, new QVBoxLayout(RadioChain),
        {QStringLiteral("ECB(Electronic CodeBook)"), QStringLiteral("CBC(Cipher Block Chaining)")});

    ButtonAlgIni = new QPushButton(QStringLiteral("初期値(&I)"), panel);
    ButtonAlgIni->setObjectName(QStringLiteral("ButtonAlgIni"));

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->addWidget(GroupAlgorithm, 0, 0, 2, 1);
    grid->addWidget(GroupFeal, 0, 1);
    grid->addWidget(RadioChain, 1, 1);
    grid->addWidget(ButtonAlgIni, 2, 1, Qt::AlignRight);
    // Row 3 holds no widget and takes the spare height, which keeps the groups at the top when the
    // page grows.
    grid->setRowStretch(3, 1);

    // A change from code runs the handler exactly as a click does.
    connect(CBFeal, &QCheckBox::toggled, this, [this] { CBFealClick(); });
    connect(ButtonAlgIni, &QPushButton::clicked, this, [this] { ButtonAlgIniClick(); });

    // "Reserved" stays unusable; the rounds list follows FEAL (CBFealClick).
    using Option = OptionRow<AlgorithmValues>;
    // The rows hold control pointers, radioChainItems included, so the table can only be filled
    // once all of them exist.
    m_options = {
        Option::Locked(GroupAlgorithm),
        Option::Button("cbFeal", CBFeal, &AlgorithmValues::CBFeal),
        Option::Button("cbDes", CBDes, &AlgorithmValues::CBDes),
        Option::Button("cbIdea", CBIdea, &AlgorithmValues::CBIdea),
        Option::Button("cbReserved", CBReserved, &AlgorithmValues::CBReserved, Lock::No),
        Option::Locked(GroupFeal),
        Option::Locked(LabelFeal),
        Option::Combo("comboboxFeal", ComboBoxFeal, &AlgorithmValues::ComboBoxFeal, Lock::No),
        Option::Radio("radioChain", RadioChain, radioChainItems, &AlgorithmValues::RadioChain),
        Option::Locked(ButtonAlgIni),
    };
    SetValues({});
    // Qt emits toggled only when the state changes. A new check box starts unticked, so a default
    // without FEAL would emit nothing and leave the rounds list enabled; this direct call sets it
    // in either case.
    CBFealClick();
}

AlgorithmValues AlgorithmPage::Values() const
{
    return TakeValues(m_options);
}

void AlgorithmPage::SetValues(const AlgorithmValues& values)
{
    ShowValues(m_options, values);
}

void AlgorithmPage::SetLocked(bool locked)
{
    LockControls(m_options, locked);
}

SettingRows AlgorithmPage::Rows()
{
    return StoredRows(m_options);
}

void AlgorithmPage::CBFealClick()
{
    ComboBoxFeal->setEnabled(CBFeal->isChecked());
}

void AlgorithmPage::ButtonAlgIniClick()
{
    // An empty initialiser gives the member defaults of AlgorithmValues, the same values the
    // constructor shows.
    SetValues({});
    ComboBoxFeal->setEnabled(true);
}

container::ChainChoice AlgorithmPage::ChainItem() const
{
    // The button ids double as ChainChoice values, here and in SetChainItem. With no button
    // checked, checkedId returns -1 and the cast passes that on.
    return container::ChainChoice(radioChainItems->checkedId());
}

void AlgorithmPage::SetChainItem(container::ChainChoice item)
{
    // The group returns null for an id it does not hold, and the current choice then stays as it
    // is.
    if (auto* button = radioChainItems->button(int(item))) {
        button->setChecked(true);
    }
}

} // namespace tessaro::ui
