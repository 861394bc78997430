/*
 * Builds the page of filter and registration options and ties its controls to the fields of
 * ConditionValues. The constructor creates the controls in three group boxes, then lists them in
 * m_options, one row per control. Values, SetValues, SetLocked and Rows all work through that one
 * table, so a control without a row there would be neither read, shown, locked nor stored.
 */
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

// The group box belongs to `parent`, which deletes it. `name` is read as Latin-1, so it must stay
// plain ASCII or Latin-1, while `title` may hold any text.
QGroupBox* Group(QWidget* parent, const char* name, const QString& title)
{
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QString::fromLatin1(name));
    return group;
}

} // namespace

// The rows keep pointers to the controls and SetValues goes through the rows, so the order is
// fixed: controls first, then m_options, then the default values. The controls are children of
// their group boxes, and the public pointers to them do not own them.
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
    // The stretch of 1 gives the edit the spare width; the button keeps its own.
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
    // Takes up the spare height, so the three groups stay together at the top.
    layout->addStretch(1);

    // The mask is not kept between runs.
    using Option = OptionRow<ConditionValues>;
    // A new option needs a field in ConditionValues and a row here. The two push buttons hold no
    // value, so their rows name no field and serve the locking.
    m_options = {
        Option::Button("cbSelAtrDir", cbSelAtrDir, &ConditionValues::cbSelAtrDir),
        Option::Button("cbSelHidden", cbSelHidden, &ConditionValues::cbSelHidden),
        Option::Button("cbSelSystem", cbSelSystem, &ConditionValues::cbSelSystem),
        Option::Text({}, edtMask, &ConditionValues::edtMask),
        Option::Locked(bbMask),
        Option::Button("cbFileSubDir", cbFileSubDir, &ConditionValues::cbFileSubDir),
        Option::Button("cbPageControl", cbPageControl, &ConditionValues::cbPageControl),
        Option::Locked(bbtnSelFile),
    };
    // Empty braces mean the defaults of ConditionValues: hidden files, subdirectories and page
    // switching on, directories and system files off, the mask "*.*".
    SetValues({});
}

ConditionValues SelConditionPage::Values() const
{
    return TakeValues(m_options);
}

void SelConditionPage::SetValues(const ConditionValues& values)
{
    ShowValues(m_options, values);
}

void SelConditionPage::SetLocked(bool locked)
{
    LockControls(m_options, locked);
}

// Not const, unlike Values: a row can also write its value back into the page's controls.
SettingRows SelConditionPage::Rows()
{
    return StoredRows(m_options);
}

} // namespace tessaro::ui
