#include "SelConditionPage.h"

#include "AppHints.h"
#include "SettingPages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaro::ui {
namespace {

QGroupBox* Group(QWidget* parent, const char* name, const QString& title)
{
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QString::fromLatin1(name));
    return group;
}

} // namespace

SelConditionPage::SelConditionPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsSelCondition"));

    auto* display = Group(this, "gbSelAtrDir", QStringLiteral("表示"));
    cbSelAtrDir = MakeCheckBox(display, "cbSelAtrDir", QStringLiteral("Directry"));
    cbSelHidden = MakeCheckBox(display, "cbSelHidden", QStringLiteral("Hidden"));
    cbSelSystem = MakeCheckBox(display, "cbSelSystem", QStringLiteral("System"));
    SetHint(cbSelAtrDir, QStringLiteral("Directry|ディレクトリも表示する"), true);
    SetHint(cbSelHidden, QStringLiteral("Hidden|隠し属性ﾌｧｲﾙも含める"), true);
    SetHint(cbSelSystem, QStringLiteral("System|システム属性ﾌｧｲﾙも含める"), true);
    auto* displayLayout = new QHBoxLayout(display);
    displayLayout->setContentsMargins(6, 2, 6, 4);
    displayLayout->addWidget(cbSelAtrDir);
    displayLayout->addWidget(cbSelHidden);
    displayLayout->addWidget(cbSelSystem);

    auto* mask = Group(this, "gbSelMask", QStringLiteral("マスク "));
    edtMask = new QLineEdit(mask);
    edtMask->setObjectName(QStringLiteral("edtMask"));
    edtMask->setAccessibleName(QStringLiteral("マスク"));
    SetHint(edtMask, QStringLiteral("ﾏｽｸ条件|ﾌｧｲﾙをﾏｽｸする条件を入力 (複数の時は\";\"で区切る)"),
            true);
    bbMask = new QPushButton(QStringLiteral("更新"), mask);
    bbMask->setObjectName(QStringLiteral("bbMask"));
    auto* maskLayout = new QHBoxLayout(mask);
    maskLayout->setContentsMargins(6, 2, 6, 4);
    maskLayout->addWidget(edtMask, 1);
    maskLayout->addWidget(bbMask);

    auto* condition = Group(this, "gbSerachCondition", QStringLiteral("登録条件"));
    cbFileSubDir = MakeCheckBox(condition, "cbFileSubDir", QStringLiteral("ｻﾌﾞﾃﾞｨﾚｸﾄﾘも含める"));
    cbPageControl = MakeCheckBox(condition, "cbPageControl", QStringLiteral("ﾍﾟｰｼﾞｺﾝﾄﾛｰﾙ"));
    SetHint(cbPageControl,
            QStringLiteral("ﾍﾟｰｼﾞ切替|ファイルを選択後、自動的に登録ページに切り替えます"), false);
    bbtnSelFile = new QPushButton(QStringLiteral("ﾌｧｲﾙ登録 実行"), condition);
    bbtnSelFile->setObjectName(QStringLiteral("bbtnSelFile"));
    auto* conditionLayout = new QVBoxLayout(condition);
    conditionLayout->setContentsMargins(6, 2, 6, 4);
    conditionLayout->addWidget(cbFileSubDir);
    conditionLayout->addWidget(cbPageControl);
    conditionLayout->addWidget(bbtnSelFile);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(display);
    layout->addWidget(mask);
    layout->addWidget(condition);
    layout->addStretch(1);
    SetValues({});
}

ConditionValues SelConditionPage::Values() const
{
    ConditionValues v;
    v.cbSelAtrDir = cbSelAtrDir->isChecked();
    v.cbSelHidden = cbSelHidden->isChecked();
    v.cbSelSystem = cbSelSystem->isChecked();
    v.edtMask = edtMask->text().toStdString();
    v.cbFileSubDir = cbFileSubDir->isChecked();
    v.cbPageControl = cbPageControl->isChecked();
    return v;
}

void SelConditionPage::SetValues(const ConditionValues& values)
{
    cbSelAtrDir->setChecked(values.cbSelAtrDir);
    cbSelHidden->setChecked(values.cbSelHidden);
    cbSelSystem->setChecked(values.cbSelSystem);
    edtMask->setText(QString::fromStdString(values.edtMask));
    cbFileSubDir->setChecked(values.cbFileSubDir);
    cbPageControl->setChecked(values.cbPageControl);
}

void SelConditionPage::SetLocked(bool locked)
{
    for (QWidget* control :
         std::initializer_list<QWidget*>{cbSelAtrDir, cbSelHidden, cbSelSystem, edtMask, bbMask,
                                         cbFileSubDir, cbPageControl, bbtnSelFile}) {
        control->setEnabled(!locked);
    }
}

SettingRows SelConditionPage::Rows()
{
    return {BoolRow("cbSelAtrDir", cbSelAtrDir), BoolRow("cbSelHidden", cbSelHidden),
            BoolRow("cbSelSystem", cbSelSystem), BoolRow("cbFileSubDir", cbFileSubDir),
            BoolRow("cbPageControl", cbPageControl)};
}

} // namespace tessaro::ui
