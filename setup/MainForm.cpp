#include "MainForm.h"

#include "platform/Registry.h"
#include "widgets/Fonts.h"
#include "widgets/MessageBox.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWindow>

namespace tessaro::setup {
namespace {

using settings::SecretStoreFailureText;
using widgets::MessageBox;

const QString kConfirmTitle = QStringLiteral("確認メッセージ");

// Every box of this program has the warning icon.
QMessageBox::StandardButton Tell(QWidget* parent, const QString& text, const QString& caption,
                                 QMessageBox::StandardButtons buttons, const QString& detail = {})
{
    return MessageBox::Show(parent, text, caption, QMessageBox::Warning, buttons, detail);
}

const QString kFailedText = QStringLiteral("TessaroのKeyを削除できませんでした．\n");
const QString kErrorTitle = QStringLiteral("エラー");

// Tells of a damaged registry file that was set aside, and of one that could
// not be read. False for the latter: nothing in it can be looked at or
// deleted.
bool RegistryReadable(QWidget* parent, platform::Registry& registry)
{
    for (const platform::DamagedRegistryFile& damaged : registry.TakeDamagedFiles()) {
        Tell(parent, QString::fromStdString(damaged.Message()), kErrorTitle, QMessageBox::Ok);
    }
    if (const int error = registry.FileError()) {
        Tell(parent, kFailedText, kErrorTitle, QMessageBox::Ok,
             QString::fromStdString(registry.FilePath().string() + ": " +
                                    platform::RegistryErrorCause(error)));
        return false;
    }
    return true;
}

// Where the secret store could not be reached: its entry may still hold the
// key text. Said as it is, with the way to remove it later.
QString KeyTextMayRemainText(const settings::SecretStoreResult& erased)
{
    return QStringLiteral("鍵の保存先に届かなかったため，保存されている鍵(ﾃｷｽﾄ)は残っている"
                          "かもしれません．\n"
                          "鍵の保存先が使えるときにもう一度アンインストールを実行するか，"
                          "ｷｰﾘﾝｸﾞの管理ﾂｰﾙ (「パスワードと鍵」など) で「Tessaro」の項目を"
                          "削除してください．\n") +
           QString::fromStdString(SecretStoreFailureText(erased));
}

bool KeyExists(platform::Registry& registry, std::string_view path)
{
    const bool exists = registry.OpenKey(path, false).ok();
    registry.CloseKey();
    return exists;
}

} // namespace

TMainForm::TMainForm(std::filesystem::path registryFile, settings::SecretStore secrets,
                     QWidget* parent)
    : QWidget(parent), m_registryFile(std::move(registryFile)), m_secrets(std::move(secrets))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tessaro セットアッブ"));
    setFont(widgets::WindowFont());
    resize(widgets::Scaled(kOuterSize));

    Label1 = new QLabel(QStringLiteral("Tessaro インストーラ"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(widgets::WindowFont(16));

    rgSelAct = new QGroupBox(this);
    rgSelAct->setObjectName(QStringLiteral("rgSelAct"));
    rgSelAct->setAccessibleName(QStringLiteral("実行する処理"));
    m_items = new QButtonGroup(this);
    auto* items = new QVBoxLayout(rgSelAct);
    const QString captions[2] = {
        QStringLiteral("インストールする (以前のバージョンを使用していた場合)"),
        QStringLiteral("アンインストールする")};
    for (int i = 0; i < 2; ++i) {
        rgSelActItems[i] = new QRadioButton(captions[i], rgSelAct);
        rgSelActItems[i]->setObjectName(QStringLiteral("rgSelActItem%1").arg(i));
        m_items->addButton(rgSelActItems[i], i);
        items->addWidget(rgSelActItems[i]);
        rgSelActItems[i]->installEventFilter(this);
    }
    // Choosing an item, by a click or the arrow keys, runs the handler.
    connect(m_items, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) {
            rgSelActClick();
        }
    });

    btnAct = new QPushButton(QStringLiteral("実行"), this);
    btnAct->setObjectName(QStringLiteral("btnAct"));
    btnAct->setEnabled(false);
    connect(btnAct, &QPushButton::clicked, this, &TMainForm::btnActClick);
    btnCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, &TMainForm::btnCancelClick);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAct);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(rgSelAct);
    layout->addStretch(1);
    layout->addLayout(buttons);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The arrow keys choose the other item, and so run the handler, also
    // when no item is chosen yet (Qt then only moves the focus).
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1
                         : key == Qt::Key_Up || key == Qt::Key_Left  ? -1
                                                                     : 0;
        for (int i = 0; step != 0 && i < 2; ++i) {
            if (watched == rgSelActItems[i]) {
                QRadioButton* next = rgSelActItems[(i + step + 2) % 2];
                next->setFocus(Qt::TabFocusReason);
                next->setChecked(true);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shownOnce) {
        return;
    }
    m_shownOnce = true;
    // The size is the outer size, frame included. The window system puts
    // its frame round the window only after the first show, so its widths
    // are looked for until they are known (or long enough for any window
    // manager to have framed the window).
    FitOuterSize();
    m_framedChecks = 0;
    m_frameTimer.setInterval(50);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        if (FitOuterSize() || ++m_framedChecks >= 60) {
            m_frameTimer.stop();
        }
    });
    m_frameTimer.start();
}

bool TMainForm::FitOuterSize()
{
    const QWindow* window = windowHandle();
    const QMargins frame = window ? window->frameMargins() : QMargins();
    if (frame.isNull()) {
        return false;
    }
    resize(widgets::Scaled(kOuterSize).shrunkBy(frame));
    return true;
}

void TMainForm::rgSelActClick()
{
    btnAct->setEnabled(true);
}

void TMainForm::btnActClick()
{
    switch (m_items->checkedId()) {
    case 0:
        Install();
        break;
    case 1:
        Uninstall();
        break;
    default:
        break;
    }
}

void TMainForm::btnCancelClick()
{
    close();
}

void TMainForm::Install()
{
    platform::Registry registry(m_registryFile);
    if (!RegistryReadable(this, registry)) {
        return;
    }
    if (!KeyExists(registry, kEarlierProgramKey)) {
        Tell(this,
             QStringLiteral("以前のバージョンのTessaroに関する\nレジストリはありません．\n"
                            "そのままTessaroを実行してください"),
             kConfirmTitle, QMessageBox::Ok);
        close();
        return;
    }
    if (Tell(this,
             QStringLiteral("以前のバージョンのTessaroに関する\nレジストリを削除します．\n"
                            "(保存されている鍵も削除されます)"),
             kConfirmTitle, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
        return;
    }
    (void)registry.DeleteKey(kEarlierProgramKey);
    // Other programs of the same maker may keep their settings under the
    // maker key: it goes only when nothing is left in it.
    if (registry.OpenKey(kEarlierMakerKey, false).ok() && !registry.HasSubKeys() &&
        registry.GetValueNames().empty()) {
        registry.CloseKey();
        (void)registry.DeleteKey(kEarlierMakerKey);
    }
    registry.CloseKey();
    close();
}

void TMainForm::Uninstall()
{
    platform::Registry registry(m_registryFile);
    if (!RegistryReadable(this, registry)) {
        return;
    }
    if (!KeyExists(registry, kProgramKey)) {
        // A key text may still be in the secret store from an uninstall that
        // could not reach it: it goes now, or the user learns it may remain.
        const settings::SecretStoreResult erased = m_secrets.Erase();
        Tell(this,
             QStringLiteral(
                 "Tessaroに関するレジストリはありません．\n既にアンインストールされてます．"),
             kConfirmTitle, QMessageBox::Ok,
             erased.status == settings::SecretStoreStatus::Unavailable
                 ? KeyTextMayRemainText(erased)
                 : QString());
        close();
        return;
    }
    if (Tell(this,
             QStringLiteral(
                 "Tessaroに関するレジストリ情報を削除します\n(保存されている鍵も削除されます)"),
             kConfirmTitle, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
        return;
    }
    const platform::RegistryStatus deleted = registry.DeleteKey(kProgramKey);
    if (!deleted.ok()) {
        Tell(this, kFailedText, kErrorTitle, QMessageBox::Ok,
             QString::fromStdString(deleted.error().Message() + "\n" + deleted.error().detail));
        return;
    }
    // The saved key text lives in the secret store: the question promised
    // that it goes too.
    const settings::SecretStoreResult erased = m_secrets.Erase();
    if (erased.status == settings::SecretStoreStatus::Unavailable) {
        // The settings are gone: the uninstall has done its part, and says
        // which part may remain.
        Tell(this, kSettingsDeletedText, kConfirmTitle, QMessageBox::Ok,
             KeyTextMayRemainText(erased));
    }
    close();
}

} // namespace tessaro::setup
