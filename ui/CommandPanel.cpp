/*
 * Builds the panel of run controls and ties the ones that carry settings to fields of
 * container::CommandSettings through one table, m_options. Reading, showing, locking and storing
 * all go through that table, so a new setting needs a row there and no further code in those
 * methods. ButtonExecute, ProgressBar and cbTxtEnc have no row of their own. The execute mode can
 * also be read and set alone, straight from the radio button group.
 */
#include "CommandPanel.h"

#include "AppHints.h"
#include "Fonts.h"
#include "SettingPages.h"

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
    setFixedHeight(Scaled(94));

    gbPreProc = new QGroupBox(QStringLiteral("プリプロセス"), this);
    gbPreProc->setObjectName(QStringLiteral("gbPreProc"));
    cbComp = MakeCheckBox(gbPreProc, "cbComp", QStringLiteral("圧縮/解凍"));
    SetHint(cbComp, QStringLiteral("圧縮化|圧縮、解凍も合わせて実行します"), true);
    cbTxtEnc = MakeCheckBox(gbPreProc, "cbTxtEnc", QStringLiteral("ﾃｷｽﾄ化"));
    // Disabled in its own right, so it stays grey when gbPreProc is enabled again after a lock: Qt
    // re-enables only children that were not disabled explicitly.
    cbTxtEnc->setEnabled(false);
    auto* preLayout = new QVBoxLayout(gbPreProc);
    preLayout->setContentsMargins(4, 0, 4, 2);
    preLayout->setSpacing(0);
    preLayout->addWidget(cbComp);
    preLayout->addWidget(cbTxtEnc);

    RadioSelED = new QGroupBox(QStringLiteral("実行"), this);
    RadioSelED->setObjectName(QStringLiteral("RadioSelED"));
    SetHint(RadioSelED, QStringLiteral("動作ﾓｰﾄﾞ|動作ﾓｰﾄﾞを選択します"), true);
    auto* modeLayout = new QVBoxLayout(RadioSelED);
    modeLayout->setContentsMargins(4, 0, 4, 2);
    modeLayout->setSpacing(0);
    radioSelEDItems = MakeRadioItems(
        RadioSelED, modeLayout,
        {QStringLiteral("自動選択"), QStringLiteral("暗号化"), QStringLiteral("複号化")});

    ButtonExecute = new QPushButton(QStringLiteral("実行(&A)"), this);
    ButtonExecute->setObjectName(QStringLiteral("ButtonExecute"));
    ButtonExecute->setFixedSize(Scaled(QSize(51, 49)));
    SetHint(ButtonExecute, QStringLiteral("実行|暗号化、復号化を実行します"), true);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setAccessibleName(QStringLiteral("進行状況"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(Scaled(12));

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

    // The execute mode is not kept between runs.
    using Option = OptionRow<container::CommandSettings>;
    // The mode row has an empty name but still names a member, so Values and SetValues carry the
    // mode like the other settings.
    m_options = {
        Option::Radio({}, RadioSelED, radioSelEDItems, &container::CommandSettings::RadioSelED),
        Option::Locked(gbPreProc),
        Option::Button("cbComp", cbComp, &container::CommandSettings::cbComp),
    };
    // Must follow the filling of m_options, since ShowValues finds the controls through it.
    SetValues({});
}

container::CommandSettings CommandPanel::Values() const
{
    return TakeValues(m_options);
}

void CommandPanel::SetValues(const container::CommandSettings& values)
{
    ShowValues(m_options, values);
}

void CommandPanel::SetLocked(bool locked)
{
    LockControls(m_options, locked);
}

SettingRows CommandPanel::Rows()
{
    return StoredRows(m_options);
}

container::ExecuteMode CommandPanel::ExecuteMode() const
{
    // Button ids and container::ExecuteMode values are one numbering, cast here and back in
    // SetExecuteMode, so they must change together.
    return container::ExecuteMode(radioSelEDItems->checkedId());
}

void CommandPanel::SetExecuteMode(container::ExecuteMode mode)
{
    // An id without a button gives null, and the present choice then stays.
    if (auto* button = radioSelEDItems->button(int(mode))) {
        button->setChecked(true);
    }
}

} // namespace tessaro::ui
