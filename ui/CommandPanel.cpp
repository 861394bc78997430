#include "CommandPanel.h"

#include "AppHints.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tessaro::ui {

CommandPanel::CommandPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CommandPanel"));
    setFixedHeight(94);

    gbPreProc = new QGroupBox(QStringLiteral("プリプロセス"), this);
    gbPreProc->setObjectName(QStringLiteral("gbPreProc"));
    cbComp = new QCheckBox(QStringLiteral("圧縮/解凍"), gbPreProc);
    cbComp->setObjectName(QStringLiteral("cbComp"));
    SetHint(cbComp, QStringLiteral("圧縮化|圧縮、解凍も合わせて実行します"), true);
    cbTxtEnc = new QCheckBox(QStringLiteral("ﾃｷｽﾄ化"), gbPreProc);
    cbTxtEnc->setObjectName(QStringLiteral("cbTxtEnc"));
    cbTxtEnc->setEnabled(false);
    auto* preLayout = new QVBoxLayout(gbPreProc);
    preLayout->setContentsMargins(4, 0, 4, 2);
    preLayout->setSpacing(0);
    preLayout->addWidget(cbComp);
    preLayout->addWidget(cbTxtEnc);

    RadioSelED = new QGroupBox(QStringLiteral("実行"), this);
    RadioSelED->setObjectName(QStringLiteral("RadioSelED"));
    SetHint(RadioSelED, QStringLiteral("動作ﾓｰﾄﾞ|動作ﾓｰﾄﾞを選択します"), true);
    radioSelEDItems = new QButtonGroup(RadioSelED);
    auto* modeLayout = new QVBoxLayout(RadioSelED);
    modeLayout->setContentsMargins(4, 0, 4, 2);
    modeLayout->setSpacing(0);
    const QString items[] = {QStringLiteral("自動選択"), QStringLiteral("暗号化"),
                             QStringLiteral("複号化")};
    for (int i = 0; i < 3; ++i) {
        auto* item = new QRadioButton(items[i], RadioSelED);
        item->setObjectName(QStringLiteral("RadioSelED_%1").arg(i));
        radioSelEDItems->addButton(item, i);
        modeLayout->addWidget(item);
    }
    radioSelEDItems->button(0)->setChecked(true);

    ButtonExecute = new QPushButton(QStringLiteral("実行(&A)"), this);
    ButtonExecute->setObjectName(QStringLiteral("ButtonExecute"));
    ButtonExecute->setFixedSize(51, 49);
    SetHint(ButtonExecute, QStringLiteral("実行|暗号化、復号化を実行します"), true);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setAccessibleName(QStringLiteral("進行状況"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(12);

    auto* row = new QHBoxLayout;
    row->setSpacing(3);
    row->addWidget(gbPreProc, 1);
    row->addWidget(RadioSelED, 1);
    row->addWidget(ButtonExecute, 0, Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 2);
    layout->setSpacing(2);
    layout->addLayout(row, 1);
    layout->addWidget(ProgressBar);
}

int CommandPanel::ExecuteMode() const
{
    return radioSelEDItems->checkedId();
}

void CommandPanel::SetExecuteMode(int item)
{
    if (auto* button = radioSelEDItems->button(item)) {
        button->setChecked(true);
    }
}

} // namespace tessaro::ui
