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
    grid->setRowStretch(3, 1);

    // A change from code runs the handler exactly as a click does.
    connect(CBFeal, &QCheckBox::toggled, this, [this] { CBFealClick(); });
    connect(ButtonAlgIni, &QPushButton::clicked, this, [this] { ButtonAlgIniClick(); });
    SetValues({});
    CBFealClick();
}

AlgorithmValues AlgorithmPage::Values() const
{
    AlgorithmValues v;
    v.CBFeal = CBFeal->isChecked();
    v.CBDes = CBDes->isChecked();
    v.CBIdea = CBIdea->isChecked();
    v.CBReserved = CBReserved->isChecked();
    v.ComboBoxFeal = ComboBoxFeal->currentIndex();
    v.RadioChain = ChainItem();
    return v;
}

void AlgorithmPage::SetValues(const AlgorithmValues& values)
{
    CBFeal->setChecked(values.CBFeal);
    CBDes->setChecked(values.CBDes);
    CBIdea->setChecked(values.CBIdea);
    CBReserved->setChecked(values.CBReserved);
    SelectComboItem(ComboBoxFeal, values.ComboBoxFeal);
    SelectRadioItem(radioChainItems, int32_t(values.RadioChain));
}

void AlgorithmPage::SetLocked(bool locked)
{
    for (QWidget* control :
         std::initializer_list<QWidget*>{GroupAlgorithm, CBFeal, CBDes, CBIdea, GroupFeal,
                                         LabelFeal, RadioChain, ButtonAlgIni}) {
        control->setEnabled(!locked);
    }
}

SettingRows AlgorithmPage::Rows()
{
    return {BoolRow("cbFeal", CBFeal),
            BoolRow("cbDes", CBDes),
            BoolRow("cbIdea", CBIdea),
            BoolRow("cbReserved", CBReserved),
            ComboRow("comboboxFeal", ComboBoxFeal),
            RadioGroupRow("radioChain", radioChainItems)};
}

void AlgorithmPage::CBFealClick()
{
    ComboBoxFeal->setEnabled(CBFeal->isChecked());
}

void AlgorithmPage::ButtonAlgIniClick()
{
    SetValues({});
    ComboBoxFeal->setEnabled(true);
}

container::ChainChoice AlgorithmPage::ChainItem() const
{
    return container::ChainChoice(radioChainItems->checkedId());
}

void AlgorithmPage::SetChainItem(container::ChainChoice item)
{
    if (auto* button = radioChainItems->button(int(item))) {
        button->setChecked(true);
    }
}

} // namespace tessaro::ui
