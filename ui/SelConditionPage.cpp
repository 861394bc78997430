#include "SelConditionPage.h"

#include "AppHints.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaro::ui {
namespace {

QCheckBox* CheckBox(QWidget* parent, const char* name, const QString& text, bool checked)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    return box;
}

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
    cbSelAtrDir = CheckBox(display, "cbSelAtrDir", QStringLiteral("Directry"), false);
    cbSelHidden = CheckBox(display, "cbSelHidden", QStringLiteral("Hidden"), true);
    cbSelSystem = CheckBox(display, "cbSelSystem", QStringLiteral("System"), false);
    SetHint(cbSelAtrDir, QStringLiteral("Directry|ディレクトリも表示する"), true);
    SetHint(cbSelHidden, QStringLiteral("Hidden|隠し属性ﾌｧｲﾙも含める"), true);
    SetHint(cbSelSystem, QStringLiteral("System|システム属性ﾌｧｲﾙも含める"), true);
    auto* displayLayout = new QHBoxLayout(display);
    displayLayout->setContentsMargins(6, 2, 6, 4);
    displayLayout->addWidget(cbSelAtrDir);
    displayLayout->addWidget(cbSelHidden);
    displayLayout->addWidget(cbSelSystem);

    auto* mask = Group(this, "gbSelMask", QStringLiteral("マスク "));
    edtMask = new QLineEdit(QStringLiteral("*.*"), mask);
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
    cbFileSubDir = CheckBox(condition, "cbFileSubDir", QStringLiteral("ｻﾌﾞﾃﾞｨﾚｸﾄﾘも含める"), true);
    cbPageControl = CheckBox(condition, "cbPageControl", QStringLiteral("ﾍﾟｰｼﾞｺﾝﾄﾛｰﾙ"), true);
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
}

} // namespace tessaro::ui
