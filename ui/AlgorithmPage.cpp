#include "AlgorithmPage.h"

#include "SettingPages.h"

#include "container/JobSettings.h"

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
namespace {

QCheckBox* CheckBox(QWidget* parent, const char* name, const QString& text)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

} // namespace

AlgorithmPage::AlgorithmPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SheetAlgorithm"));
    QWidget* panel = AddRaisedPanel(this);

    GroupAlgorithm = new QGroupBox(QStringLiteral("暗号ｱﾙｺﾞﾘｽﾟﾑ"), panel);
    GroupAlgorithm->setObjectName(QStringLiteral("GroupAlgorithm"));
    CBFeal = CheckBox(GroupAlgorithm, "CBFeal", QStringLiteral("FEAL"));
    CBDes = CheckBox(GroupAlgorithm, "CBDes", QStringLiteral("DES"));
    CBIdea = CheckBox(GroupAlgorithm, "CBIdea", QStringLiteral("IDEA"));
    CBReserved = CheckBox(GroupAlgorithm, "CBReserved", QStringLiteral("Reserved"));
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
    ComboBoxFeal->setCurrentIndex(container::kDefaultFealChoice);
    LabelFeal->setBuddy(ComboBoxFeal);
    auto* feal = new QHBoxLayout(GroupFeal);
    feal->addWidget(LabelFeal);
    feal->addWidget(ComboBoxFeal, 1);

    RadioChain = new QGroupBox(QStringLiteral("連鎖モード"), panel);
    RadioChain->setObjectName(QStringLiteral("RadioChain"));
    radioChainItems = new QButtonGroup(RadioChain);
    auto* chain = new QVBoxLayout(RadioChain);
    const QString modes[] = {QStringLiteral("ECB(Electronic CodeBook)"),
                             QStringLiteral("CBC(Cipher Block Chaining)")};
    for (int i = 0; i < 2; ++i) {
        auto* item = new QRadioButton(modes[i], RadioChain);
        item->setObjectName(QStringLiteral("RadioChain_%1").arg(i));
        radioChainItems->addButton(item, i);
        chain->addWidget(item);
    }
    radioChainItems->button(0)->setChecked(true);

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
    CBFeal->setChecked(true);
    CBFealClick();
}

void AlgorithmPage::CBFealClick()
{
    ComboBoxFeal->setEnabled(CBFeal->isChecked());
}

void AlgorithmPage::ButtonAlgIniClick()
{
    CBFeal->setChecked(true);
    CBDes->setChecked(false);
    CBIdea->setChecked(false);
    CBReserved->setChecked(false);
    ComboBoxFeal->setCurrentIndex(container::kDefaultFealChoice);
    ComboBoxFeal->setEnabled(true);
    SetChainItem(0);
}

int AlgorithmPage::ChainItem() const
{
    return radioChainItems->checkedId();
}

void AlgorithmPage::SetChainItem(int item)
{
    if (auto* button = radioChainItems->button(item)) {
        button->setChecked(true);
    }
}

} // namespace tessaro::ui
