#include "WindowSettings.h"

#include "AlgorithmPage.h"
#include "CommandPanel.h"
#include "DirSelectPage.h"
#include "DlgSetting.h"
#include "EtcPage.h"
#include "FileRegistrationPage.h"
#include "FormSameFN.h"
#include "FormSelODir.h"
#include "KeyPage.h"
#include "KeyStoreWait.h"
#include "MessageBox.h"
#include "PassDlg.h"
#include "ScreenFit.h"
#include "SelConditionPage.h"

#include "base/SecretText.h"
#include "platform/Registry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdint>

namespace tessaro::ui {
namespace {

using platform::Registry;
using platform::RegistryError;
using platform::RegistryStatus;

std::optional<settings::SavedKeyStore>& DefaultStore()
{
    static std::optional<settings::SavedKeyStore> store;
    return store;
}

// An outer frame as stored: four 32-bit numbers, kept in 64 bits so that
// sums of them (a right edge) cannot overflow.
struct StoredFrame
{
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 0;
    int64_t height = 0;
};

} // namespace

// What a load pass carries from row to row: the window's outer frame as
// restored so far.
struct LoadPass
{
    QWidget& window;
    StoredFrame frame;
    bool positionStored = false;
};

namespace {

// The area the screens offer windows, all of them together; empty when no
// screen is known.
QRect AvailableArea()
{
    QRect area;
    for (const QScreen* screen : QGuiApplication::screens()) {
        area = area.united(screen->availableGeometry());
    }
    return area;
}

// An outer size no larger than the screens' available area: a stored
// 100000 × 100000 would otherwise become a window of 32767 × 32767 and
// gigabytes of backing store. A size of 0 or less is taken as 1.
QSize ClampedSize(int64_t width, int64_t height)
{
    const QRect area = AvailableArea();
    const int64_t maxWidth = area.isEmpty() ? 4096 : area.width();
    const int64_t maxHeight = area.isEmpty() ? 4096 : area.height();
    return QSize(int(std::clamp<int64_t>(width, 1, maxWidth)),
                 int(std::clamp<int64_t>(height, 1, maxHeight)));
}

// The widths of the window system's frame round the client area, as the
// window system says them now (zero until the window has been framed).
// QWidget::frameGeometry is not used: it is brought up to date only by a
// move or resize that follows the framing, and a window framed where it
// already was gets neither.
QMargins FrameMargins(const QWidget& w)
{
    const QWindow* window = w.windowHandle();
    return window ? window->frameMargins() : QMargins();
}

// The window's outer frame.
QRect OuterFrame(const QWidget& w)
{
    return w.geometry().marginsAdded(FrameMargins(w));
}

// Puts the outer frame at `topLeft` (when given) with the outer size `size`.
void PlaceOuterFrame(QWidget& w, std::optional<QPoint> topLeft, QSize size)
{
    const QMargins m = FrameMargins(w);
    const QSize client = size.shrunkBy(m);
    if (topLeft) {
        w.setGeometry(QRect(*topLeft + QPoint(m.left(), m.top()), client));
    } else {
        w.resize(client);
    }
}

// The stored frame as far as it has been read, moved wholly onto a screen:
// a frame stored for another screen layout, or at another scale, would leave
// part of the window (its Execute button) out of reach.
QRect FittedFrame(const LoadPass& pass)
{
    const QSize size = ClampedSize(pass.frame.width, pass.frame.height);
    return WhollyOnAScreen(pass.frame.left, pass.frame.top, size.width(), size.height());
}

// Puts the window's outer frame where `pass.frame` says, as far as it has
// been read, wholly on a screen.
void ApplyFrame(LoadPass& pass)
{
    const QRect fitted = FittedFrame(pass);
    PlaceOuterFrame(pass.window,
                    pass.positionStored ? std::optional<QPoint>(fitted.topLeft()) : std::nullopt,
                    fitted.size());
}

std::optional<RowValue> ReadRow(const Registry& registry, const SettingRow& row,
                                std::optional<RegistryError>& failure)
{
    switch (row.type) {
    case RowType::Integer:
        if (auto v = registry.ReadInteger(row.name); v.ok()) {
            return RowValue(v.value());
        } else {
            failure = v.error();
        }
        break;
    case RowType::Bool:
        if (auto v = registry.ReadBool(row.name); v.ok()) {
            return RowValue(v.value());
        } else {
            failure = v.error();
        }
        break;
    case RowType::String:
        if (auto v = registry.ReadString(row.name); v.ok()) {
            return RowValue(v.value());
        } else {
            failure = v.error();
        }
        break;
    }
    return std::nullopt;
}

RegistryStatus WriteRow(Registry& registry, const SettingRow& row, const RowValue& value)
{
    switch (row.type) {
    case RowType::Integer:
        return registry.WriteInteger(row.name, std::get<int32_t>(value));
    case RowType::Bool:
        return registry.WriteBool(row.name, std::get<bool>(value));
    case RowType::String:
        return registry.WriteString(row.name, std::get<std::string>(value));
    }
    return {};
}

// The application's error report: titled "Tessaro", with the error icon.
void ShowRegistryError(QWidget& window, const RegistryError& error)
{
    MessageBox::Show(&window, QString::fromStdString(error.Message()), QStringLiteral("Tessaro"),
                     QMessageBox::Critical, QMessageBox::Ok, QString::fromStdString(error.detail));
}

// A damaged registry file was set aside when it was read: the user learns
// where it went, once.
void ReportDamagedFiles(QWidget& window, Registry& registry)
{
    for (const platform::DamagedRegistryFile& damaged : registry.TakeDamagedFiles()) {
        MessageBox::Show(&window, QString::fromStdString(damaged.Message()),
                         QStringLiteral("Tessaro"), QMessageBox::Warning, QMessageBox::Ok);
    }
}

} // namespace

WindowSettings::WindowSettings(const SettingHolders& holders)
    : m_window(*holders.window), m_setSmallestSize(holders.setSmallestSize), m_key(*holders.key),
      m_etc(*holders.etc), m_directories(*holders.directories),
      m_store(DefaultStore().value_or(settings::SavedKeyStore()))
{
    // The rows in the order both passes handle them.
    m_rows = FrameRows();
    AppendRows(m_rows, holders.registration->Rows());
    AppendRows(m_rows, holders.directories->Rows());
    m_rows.push_back(holders.openDialog);
    AppendRows(m_rows, holders.commands->Rows());
    AppendRows(m_rows, holders.key->Rows());
    AppendRows(m_rows, holders.algorithm->Rows());
    AppendRows(m_rows, holders.etc->Rows());
    AppendRows(m_rows, holders.condition->Rows());
    AppendRows(m_rows, holders.passDlg->Rows());
    AppendRows(m_rows, holders.formSameFN->Rows());
    AppendRows(m_rows, holders.dlgSetting->Rows());
    AppendRows(m_rows, holders.formSelODir->Rows());
}

SettingRows WindowSettings::FrameRows()
{
    // The outer frame, window system's frame included. A size is never saved
    // larger than the screens offer. A load pass is under way while the rows
    // are applied.
    QWidget* w = &m_window;
    const auto clamped = [w] {
        const QSize size = OuterFrame(*w).size();
        return ClampedSize(size.width(), size.height());
    };
    return {IntegerRow(
                "WindowsTop", [w] { return OuterFrame(*w).top(); },
                [this](int32_t v) {
                    m_pass->frame.top = v;
                    m_pass->positionStored = true;
                    ApplyFrame(*m_pass);
                }),
            IntegerRow(
                "WindowsLeft", [w] { return OuterFrame(*w).left(); },
                [this](int32_t v) {
                    m_pass->frame.left = v;
                    m_pass->positionStored = true;
                    ApplyFrame(*m_pass);
                }),
            IntegerRow(
                "WindowsWidth", [clamped] { return clamped().width(); },
                [this](int32_t v) {
                    m_pass->frame.width = v;
                    ApplyFrame(*m_pass);
                }),
            IntegerRow(
                "WindowsHeight", [clamped] { return clamped().height(); },
                [this](int32_t v) {
                    m_pass->frame.height = v;
                    ApplyFrame(*m_pass);
                })};
}

QString KeyTextNotSavedText(const settings::SecretStoreResult& result)
{
    switch (result.reason) {
    case settings::SecretStoreFailure::Refused:
        return kKeyTextSaveCancelledText;
    case settings::SecretStoreFailure::Cancelled:
        return kKeyTextSaveGivenUpText;
    case settings::SecretStoreFailure::NoAnswer:
        return QStringLiteral("鍵(ﾃｷｽﾄ)を保存できませんでした\n(鍵の保存先が応答しません)");
    case settings::SecretStoreFailure::Failed: // also no store on the bus at all
    case settings::SecretStoreFailure::NoStore:
    case settings::SecretStoreFailure::None:
        break;
    }
    return kKeyTextNotSavedText;
}

WindowSettings::~WindowSettings() = default;

void WindowSettings::UseSavedKeyStore(std::optional<settings::SavedKeyStore> store)
{
    DefaultStore() = std::move(store);
}

bool WindowSettings::Load()
{
    Registry registry;
    if (registry.FileError() != 0) {
        // Said at once, not first at the close that cannot save.
        MessageBox::Show(&m_window,
                         QString::fromStdString(platform::UnreadableRegistryMessage(
                             registry.FilePath(), registry.FileError())),
                         QStringLiteral("Tessaro"), QMessageBox::Warning, QMessageBox::Ok);
    }
    ReportDamagedFiles(m_window, registry);
    const QRect placed = OuterFrame(m_window);
    m_pass = std::make_unique<LoadPass>(
        LoadPass{m_window, {placed.x(), placed.y(), placed.width(), placed.height()}});
    LoadPass& pass = *m_pass;
    m_keyTextKnown = false;
    const bool restored = [&] {
        if (!registry.OpenKey(kProgramKey, false).ok()) {
            m_keyTextKnown = true; // first start: nothing saved
            return true;           // the defaults stay
        }
        const auto version = registry.ReadString(kVersionValue);
        if (!version.ok()) {
            ShowRegistryError(m_window, version.error());
            return false;
        }
        if (version.value() != kVersionStamp) {
            return true; // another layout: not read, rewritten whole at the next close
        }
        // A missing subkey is not told apart: its first value fails to read.
        (void)registry.OpenKey(kSettingsKey, false);
        for (const SettingRow& row : m_rows) {
            std::optional<RegistryError> failure;
            const std::optional<RowValue> value = ReadRow(registry, row, failure);
            if (!value) {
                ShowRegistryError(m_window, *failure);
                return false;
            }
            row.apply(*value);
        }

        // The key text comes from the secret store in the background: a store
        // that is slow to answer, or never does, does not hold the window.
        settings::SavedKeyLoad key = m_store.Load(registry, kKeysKey, false);
        m_key.SetKeyFile(QString::fromStdString(key.keyFile));
        if (key.keyTextWithdrawn) {
            // The last close gave up on saving the key text: nothing is
            // saved, and the next close erases or replaces what the store
            // may have taken all the same.
            m_keyTextKnown = true;
        } else if (key.secretStoreNotAsked && !m_key.KeepsKey()) {
            // The key was not kept at the last close: there is nothing to
            // read, and nothing to say about a store that is not there.
            m_keyTextKnown = true;
        } else if (key.secretStoreNotAsked) {
            m_store.Secrets().ReadLater(&m_window,
                                        [this](const settings::SecretStoreResult& result,
                                               std::string& text) { TakeKeyText(result, text); });
        } else if (!key.registryError) {
            TakeKeyText(key.secretStore, key.keyText);
        }
        if (key.registryError) {
            ShowRegistryError(m_window, *key.registryError);
            return false;
        }
        return true;
    }();
    registry.CloseKey();
    const QRect fitted = FittedFrame(pass);
    m_wantedFrame = QRect(pass.positionStored ? fitted.topLeft() : QPoint(), fitted.size());
    m_wantedPosition = pass.positionStored;
    m_pass.reset();
    KeepFrameOnceFramed();
    // The enabled states follow the restored controls also after a failed
    // load, so no control is left usable that should not be (or the reverse).
    BringControlsInLine();
    return restored;
}

void WindowSettings::TakeKeyText(const settings::SecretStoreResult& result, std::string& text)
{
    QString keyText = QString::fromStdString(text);
    base::ClearSecret(text);
    const bool typed = m_key.KeyTextTouched();
    if (result.status == settings::SecretStoreStatus::NotFound) {
        m_keyTextKnown = true;
        return;
    }
    if (!result.ok()) {
        // Unknown, so kept: the close erases it only on the user's word.
        MessageBox::Show(&m_window, kKeyTextNotReadText, QStringLiteral("Tessaro"),
                         QMessageBox::Warning, QMessageBox::Ok,
                         QString::fromStdString(settings::SecretStoreFailureText(result)) +
                             QStringLiteral("\n") + kKeyTextKeptText);
        return;
    }
    if (!m_key.KeyTextFits(keyText)) {
        // A text the key field cannot take (longer than 32 bytes, or a
        // character outside code page 932) is not shown, and not erased.
        MessageBox::Show(&m_window, kKeyTextNotReadText, QStringLiteral("Tessaro"),
                         QMessageBox::Warning, QMessageBox::Ok,
                         QStringLiteral("保存されている鍵(ﾃｷｽﾄ)は鍵の欄に入りません "
                                        "(32ﾊﾞｲﾄを超えるか，使えない文字を含みます)．\n") +
                             kKeyTextKeptText);
        base::WipeSecret(keyText);
        return;
    }
    m_keyTextKnown = true;
    if (!typed) {
        // What the user typed meanwhile stays.
        m_key.SetKeyText(keyText);
    }
    base::WipeSecret(keyText);
}

void WindowSettings::KeepFrameOnceFramed()
{
    // The window system puts its frame round the window after the first
    // show, and only then are the frame's widths known: the stored outer
    // frame (or the first start's 640 × 480) is put right once they are.
    // Until then the client area was sized as if there were no frame, and a
    // restart would find the window taller, and higher, each time.
    m_framedChecks = 0;
    m_appliedMargins = FrameMargins(m_window);
    if (!m_frameTimer) {
        m_frameTimer = std::make_unique<QTimer>();
        m_frameTimer->setInterval(50);
        QObject::connect(m_frameTimer.get(), &QTimer::timeout, [this] {
            const QMargins margins = FrameMargins(m_window);
            if (margins != m_appliedMargins) {
                m_appliedMargins = margins;
                m_setSmallestSize(
                    QSize(margins.left() + margins.right(), margins.top() + margins.bottom()));
                PlaceOuterFrame(m_window,
                                m_wantedPosition ? std::optional<QPoint>(m_wantedFrame.topLeft())
                                                 : std::nullopt,
                                m_wantedFrame.size());
            }
            // Long enough for any window manager to have framed the window.
            if (++m_framedChecks >= 60) {
                m_frameTimer->stop();
            }
        });
    }
    m_frameTimer->start();
}

void WindowSettings::BringControlsInLine()
{
    m_etc.BringInLine();
    m_key.RadioKeyInputClick();
    m_directories.spltDirSelMoved();
}

bool WindowSettings::Save()
{
    Registry registry;
    // One locked rewrite of the file for the whole save: a failure leaves the
    // file as it was and names the first value that could not be set.
    registry.BeginBatch();
    const auto fail = [&](const RegistryError& error) {
        registry.DiscardBatch();
        ShowRegistryError(m_window, error);
        return false;
    };
    (void)registry.OpenKey(kProgramKey, true);
    if (RegistryStatus s = registry.WriteString(kVersionValue, kVersionStamp); !s.ok()) {
        return fail(s.error());
    }
    (void)registry.OpenKey(kSettingsKey, true);
    for (const SettingRow& row : m_rows) {
        if (RegistryStatus s = WriteRow(registry, row, row.current()); !s.ok()) {
            return fail(s.error());
        }
    }

    const bool keep = m_key.KeepsKey();
    std::string keyText = m_key.KeyText().toStdString();
    // The store may prompt for a keyring's password: the window waits for
    // the user's answer there, painting, with a way to give up.
    KeyStoreWait wait(m_window);
    m_store.Secrets().SetWaiter(&wait);
    const settings::SavedKeySave key =
        m_store.Save(registry, kKeysKey, keep, keyText, m_key.KeyFile().toStdString(),
                     m_keyTextKnown || m_key.KeyTextModified());
    m_store.Secrets().SetWaiter(nullptr);
    const bool keyTextToSave = keep && !keyText.empty();
    base::ClearSecret(keyText);
    if (key.outcome == settings::SavedKeySaveOutcome::RegistryFailed) {
        return fail(*key.registryError);
    }
    if (RegistryStatus s = registry.CommitBatch(); !s.ok()) {
        ShowRegistryError(m_window, s.error());
        return false;
    }
    ReportDamagedFiles(m_window, registry);
    // Only a key text that was to be kept is worth a word; an erasure that
    // found no store leaves nothing behind either way.
    if (key.outcome == settings::SavedKeySaveOutcome::NoSecretStore && keyTextToSave) {
        MessageBox::Show(&m_window, KeyTextNotSavedText(key.secretStore), QStringLiteral("Tessaro"),
                         QMessageBox::Warning, QMessageBox::Ok,
                         QString::fromStdString(settings::SecretStoreFailureText(key.secretStore)));
    }
    return true;
}

std::vector<std::string_view> WindowSettings::RowNames() const
{
    std::vector<std::string_view> names;
    for (const SettingRow& row : m_rows) {
        names.push_back(row.name);
    }
    return names;
}

} // namespace tessaro::ui
