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
#include "MainForm.h"
#include "MessageBox.h"
#include "PassDlg.h"
#include "SelConditionPage.h"

#include "platform/Registry.h"
#include "platform/SecretText.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QValidator>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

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

// What a load pass carries from row to row: the window's outer frame as
// restored so far, and where the window system had put it.
struct LoadPass
{
    TMainForm& window;
    StoredFrame frame;
    QPoint placed;
    bool positionStored = false;
};

enum class RowType
{
    Integer,
    Bool,
    String,
};

using RowValue = std::variant<int32_t, bool, std::string>;

// One stored value: its name and type, how the save takes it from the
// controls and how the load gives it back to them.
struct SettingRow
{
    std::string_view name;
    RowType type;
    std::function<RowValue(TMainForm&)> current;
    std::function<void(LoadPass&, const RowValue&)> apply;
};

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

// Whether some screen shows part of `frame`, computed in 64 bits: a frame at
// the edge of the int range must not wrap round onto a screen.
bool OnSomeScreen(const StoredFrame& frame)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        return true;
    }
    return std::any_of(screens.begin(), screens.end(), [&](const QScreen* screen) {
        const QRect g = screen->geometry();
        return frame.width > 0 && frame.height > 0 && frame.left < int64_t(g.x()) + g.width() &&
               int64_t(g.x()) < frame.left + frame.width &&
               frame.top < int64_t(g.y()) + g.height() && int64_t(g.y()) < frame.top + frame.height;
    });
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

// Puts the window's outer frame where `pass.frame` says, as far as it has
// been read, its size within the screens.
void ApplyFrame(LoadPass& pass)
{
    const bool place = pass.positionStored && OnSomeScreen(pass.frame);
    PlaceOuterFrame(pass.window,
                    place ? std::optional<QPoint>(QPoint(int(pass.frame.left), int(pass.frame.top)))
                          : std::nullopt,
                    ClampedSize(pass.frame.width, pass.frame.height));
}

// A frame stored for a screen that is no longer there would leave the
// window out of reach: it keeps its size and goes back to where the window
// system placed it.
void KeepReachable(LoadPass& pass)
{
    if (!OnSomeScreen(pass.frame)) {
        pass.window.move(pass.placed);
        pass.positionStored = false;
    }
}

// A radio group's item as the old control took it: an index at or beyond the
// count selects the last item, -1 or below selects none.
void SelectRadioItem(QButtonGroup* group, int32_t index)
{
    const QList<QAbstractButton*> buttons = group->buttons();
    if (buttons.isEmpty()) {
        return;
    }
    if (index >= int32_t(buttons.size())) {
        index = int32_t(buttons.size()) - 1;
    }
    if (index >= 0) {
        group->button(index)->setChecked(true); // toggled: the handlers run
        return;
    }
    if (QAbstractButton* checked = group->checkedButton()) {
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
    }
}

// A radio button set or cleared on its own: set, it clears its sibling and
// runs its handler; cleared, it leaves its sibling alone (so both may be off).
void SetRadioButton(QRadioButton* button, bool checked)
{
    if (checked || !button->isChecked()) {
        button->setChecked(checked);
        return;
    }
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}

// A list item in 0 to 4; anything else selects none.
void SelectComboItem(QComboBox* combo, int32_t index)
{
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? int(index) : -1);
}

SettingRow IntegerRow(std::string_view name, std::function<int32_t(TMainForm&)> current,
                      std::function<void(LoadPass&, int32_t)> apply)
{
    return {name, RowType::Integer,
            [current = std::move(current)](TMainForm& w) { return RowValue(current(w)); },
            [apply = std::move(apply)](LoadPass& p, const RowValue& v) {
                apply(p, std::get<int32_t>(v));
            }};
}

SettingRow BoolRow(std::string_view name, std::function<QAbstractButton*(TMainForm&)> control)
{
    return {name, RowType::Bool,
            [control](TMainForm& w) { return RowValue(control(w)->isChecked()); },
            [control](LoadPass& p, const RowValue& v) {
                QAbstractButton* button = control(p.window);
                if (auto* radio = qobject_cast<QRadioButton*>(button)) {
                    SetRadioButton(radio, std::get<bool>(v));
                } else {
                    button->setChecked(std::get<bool>(v)); // toggled: the handler runs
                }
            }};
}

SettingRow StringRow(std::string_view name, std::function<QString(TMainForm&)> current,
                     std::function<void(LoadPass&, const QString&)> apply)
{
    return {
        name, RowType::String,
        [current = std::move(current)](TMainForm& w) { return RowValue(current(w).toStdString()); },
        [apply = std::move(apply)](LoadPass& p, const RowValue& v) {
            apply(p, QString::fromStdString(std::get<std::string>(v)));
        }};
}

SettingRow DialogRow(std::string_view name, std::function<ModalDialog&(TMainForm&)> dialog,
                     bool top)
{
    return IntegerRow(
        name, [dialog, top](TMainForm& w) { return top ? dialog(w).Top() : dialog(w).Left(); },
        [dialog, top](LoadPass& p, int32_t v) {
            top ? dialog(p.window).SetTop(v) : dialog(p.window).SetLeft(v);
        });
}

QHeaderView* ListHeader(TMainForm& w)
{
    return w.RegistrationPage().ListV()->header();
}

// The output directory dialog's volume: its root path. A volume that is not
// mounted now leaves the dialog where it is.
void ApplyDrive(TFormSelODir& dialog, const QString& root)
{
    if (root.isEmpty() || dialog.DriveCBSelOut->findData(root) < 0 ||
        dialog.DriveCBSelOut->currentData().toString() == root) {
        return;
    }
    dialog.SetDirectory(root);
}

// The rows in the order both passes handle them.
const std::vector<SettingRow>& Rows()
{
    static const std::vector<SettingRow> rows = [] {
        std::vector<SettingRow> r;
        // The outer frame, window system's frame included. A size is never
        // saved larger than the screens offer.
        r.push_back(IntegerRow(
            "WindowsTop", [](TMainForm& w) { return OuterFrame(w).top(); },
            [](LoadPass& p, int32_t v) {
                p.frame.top = v;
                p.positionStored = true;
                ApplyFrame(p);
            }));
        r.push_back(IntegerRow(
            "WindowsLeft", [](TMainForm& w) { return OuterFrame(w).left(); },
            [](LoadPass& p, int32_t v) {
                p.frame.left = v;
                p.positionStored = true;
                ApplyFrame(p);
            }));
        r.push_back(IntegerRow(
            "WindowsWidth",
            [](TMainForm& w) {
                const QSize size = OuterFrame(w).size();
                return ClampedSize(size.width(), size.height()).width();
            },
            [](LoadPass& p, int32_t v) {
                p.frame.width = v;
                ApplyFrame(p);
            }));
        r.push_back(IntegerRow(
            "WindowsHeight",
            [](TMainForm& w) {
                const QSize size = OuterFrame(w).size();
                return ClampedSize(size.width(), size.height()).height();
            },
            [](LoadPass& p, int32_t v) {
                p.frame.height = v;
                ApplyFrame(p);
                KeepReachable(p);
            }));
        static constexpr std::string_view columns[] = {"ListV_columns0", "ListV_columns1",
                                                       "ListV_columns2", "ListV_columns3",
                                                       "ListV_columns4"};
        for (int c = 0; c < 5; ++c) {
            r.push_back(IntegerRow(
                columns[c], [c](TMainForm& w) { return ListHeader(w)->sectionSize(c); },
                [c](LoadPass& p, int32_t v) {
                    ListHeader(p.window)->resizeSection(c, std::max<int32_t>(v, 0));
                }));
        }
        r.push_back(IntegerRow(
            "pnlSelDir_Width", [](TMainForm& w) { return w.DirPage().PaneWidth(); },
            [](LoadPass& p, int32_t v) { p.window.DirPage().SetPaneWidth(v); }));
        // Loaded into the Open dialog; saved from the directory the last Open
        // took its files from (nothing when it was not used in this run).
        r.push_back(StringRow(
            "opndlgInitialDir", [](TMainForm& w) { return w.LastOpenDir(); },
            [](LoadPass& p, const QString& v) { p.window.SetOpenDialogDirectory(v); }));
        r.push_back(BoolRow("cbComp", [](TMainForm& w) { return w.Commands().cbComp; }));
        r.push_back(IntegerRow(
            "radioKeyInput", [](TMainForm& w) { return w.KeyPageWidget().KeyInputMethod(); },
            [](LoadPass& p, int32_t v) {
                SelectRadioItem(p.window.KeyPageWidget().radioKeyInputItems, v);
            }));
        r.push_back(BoolRow("cbKeySave", [](TMainForm& w) { return w.KeyPageWidget().CBKeySave; }));
        r.push_back(BoolRow("cbFeal", [](TMainForm& w) { return w.AlgorithmPageWidget().CBFeal; }));
        r.push_back(BoolRow("cbDes", [](TMainForm& w) { return w.AlgorithmPageWidget().CBDes; }));
        r.push_back(BoolRow("cbIdea", [](TMainForm& w) { return w.AlgorithmPageWidget().CBIdea; }));
        r.push_back(
            BoolRow("cbReserved", [](TMainForm& w) { return w.AlgorithmPageWidget().CBReserved; }));
        r.push_back(IntegerRow(
            "comboboxFeal",
            [](TMainForm& w) { return w.AlgorithmPageWidget().ComboBoxFeal->currentIndex(); },
            [](LoadPass& p, int32_t v) {
                SelectComboItem(p.window.AlgorithmPageWidget().ComboBoxFeal, v);
            }));
        r.push_back(IntegerRow(
            "radioChain", [](TMainForm& w) { return w.AlgorithmPageWidget().ChainItem(); },
            [](LoadPass& p, int32_t v) {
                SelectRadioItem(p.window.AlgorithmPageWidget().radioChainItems, v);
            }));
        r.push_back(IntegerRow(
            "radioDelete", [](TMainForm& w) { return w.EtcPageWidget().DeleteItem(); },
            [](LoadPass& p, int32_t v) {
                SelectRadioItem(p.window.EtcPageWidget().radioDeleteItems, v);
            }));
        r.push_back(
            BoolRow("cbTimeStamp", [](TMainForm& w) { return w.EtcPageWidget().CBTimeStamp; }));
        r.push_back(BoolRow("cbCryptFN", [](TMainForm& w) { return w.EtcPageWidget().CBCryptFN; }));
        r.push_back(
            BoolRow("cbNoHeader", [](TMainForm& w) { return w.EtcPageWidget().CBNoHeader; }));
        r.push_back(
            BoolRow("radioDirCur", [](TMainForm& w) { return w.EtcPageWidget().RadioDirCur; }));
        r.push_back(
            BoolRow("radioDirIn", [](TMainForm& w) { return w.EtcPageWidget().RadioDirIn; }));
        r.push_back(StringRow(
            "EditOutDir", [](TMainForm& w) { return w.EtcPageWidget().EditOutDir->text(); },
            [](LoadPass& p, const QString& v) {
                p.window.EtcPageWidget().EditOutDir->setText(v);
            }));
        r.push_back(
            BoolRow("cbSelAtrDir", [](TMainForm& w) { return w.ConditionPage().cbSelAtrDir; }));
        r.push_back(
            BoolRow("cbSelHidden", [](TMainForm& w) { return w.ConditionPage().cbSelHidden; }));
        r.push_back(
            BoolRow("cbSelSystem", [](TMainForm& w) { return w.ConditionPage().cbSelSystem; }));
        r.push_back(
            BoolRow("cbFileSubDir", [](TMainForm& w) { return w.ConditionPage().cbFileSubDir; }));
        r.push_back(
            BoolRow("cbPageControl", [](TMainForm& w) { return w.ConditionPage().cbPageControl; }));
        r.push_back(DialogRow(
            "PassDlg_Left", [](TMainForm& w) -> ModalDialog& { return w.PassDlg(); }, false));
        r.push_back(DialogRow(
            "PassDlg_Top", [](TMainForm& w) -> ModalDialog& { return w.PassDlg(); }, true));
        r.push_back(DialogRow(
            "FormSameFN_Left", [](TMainForm& w) -> ModalDialog& { return w.FormSameFN(); }, false));
        r.push_back(DialogRow(
            "FormSameFN_Top", [](TMainForm& w) -> ModalDialog& { return w.FormSameFN(); }, true));
        r.push_back(DialogRow(
            "DlgSetting_Left", [](TMainForm& w) -> ModalDialog& { return w.DlgSetting(); }, false));
        // The option dialog's top has always been stored under this name.
        r.push_back(DialogRow(
            "DlgSetttin_Top", [](TMainForm& w) -> ModalDialog& { return w.DlgSetting(); }, true));
        r.push_back(
            BoolRow("DlgSetting_cbSelect", [](TMainForm& w) { return w.DlgSetting().CBSelect; }));
        r.push_back(
            BoolRow("DlgSetting_cbDontQav", [](TMainForm& w) { return w.DlgSetting().CBDontQav; }));
        r.push_back(
            BoolRow("DlgSetting_cbOnlyQav", [](TMainForm& w) { return w.DlgSetting().CBOnlyQav; }));
        r.push_back(
            BoolRow("DlgSetting_cbAutoRen", [](TMainForm& w) { return w.DlgSetting().CBAutoRen; }));
        r.push_back(BoolRow("DlgSetting_cbConfirmSubDir",
                            [](TMainForm& w) { return w.DlgSetting().cbConfirmSubDir; }));
        // A volume is stored by its root path, there being no drive letters.
        r.push_back(StringRow(
            "FormSelODir_Drive",
            [](TMainForm& w) { return w.FormSelODir().DriveCBSelOut->currentData().toString(); },
            [](LoadPass& p, const QString& v) { ApplyDrive(p.window.FormSelODir(), v); }));
        // An empty directory, or one that has gone, leaves the list where it is.
        r.push_back(StringRow(
            "FormSelODir_Dir", [](TMainForm& w) { return w.FormSelODir().Directory(); },
            [](LoadPass& p, const QString& v) {
                if (!v.isEmpty()) {
                    (void)p.window.FormSelODir().SetDirectory(v);
                }
            }));
        r.push_back(DialogRow(
            "FormSelODir_Left", [](TMainForm& w) -> ModalDialog& { return w.FormSelODir(); },
            false));
        r.push_back(DialogRow(
            "FormSelODir_Top", [](TMainForm& w) -> ModalDialog& { return w.FormSelODir(); }, true));
        return r;
    }();
    return rows;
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
void ShowRegistryError(TMainForm& window, const RegistryError& error)
{
    MessageBox::Show(&window, QString::fromStdString(error.Message()), QStringLiteral("Tessaro"),
                     QMessageBox::Critical, QMessageBox::Ok, QString::fromStdString(error.detail));
}

// A damaged registry file was set aside when it was read: the user learns
// where it went, once.
void ReportDamagedFiles(TMainForm& window, Registry& registry)
{
    for (const platform::DamagedRegistryFile& damaged : registry.TakeDamagedFiles()) {
        MessageBox::Show(&window, QString::fromStdString(damaged.Message()),
                         QStringLiteral("Tessaro"), QMessageBox::Warning, QMessageBox::Ok);
    }
}

} // namespace

WindowSettings::WindowSettings(TMainForm& window)
    : m_window(window), m_store(DefaultStore().value_or(settings::SavedKeyStore()))
{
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
    LoadPass pass{
        m_window, {placed.x(), placed.y(), placed.width(), placed.height()}, m_window.pos()};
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
        for (const SettingRow& row : Rows()) {
            std::optional<RegistryError> failure;
            const std::optional<RowValue> value = ReadRow(registry, row, failure);
            if (!value) {
                KeepReachable(pass);
                ShowRegistryError(m_window, *failure);
                return false;
            }
            row.apply(pass, *value);
        }

        // The key text comes from the secret store in the background: a store
        // that is slow to answer, or never does, does not hold the window.
        settings::SavedKeyLoad key = m_store.Load(registry, kKeysKey, false);
        m_window.KeyPageWidget().EditKeyFile->setText(QString::fromStdString(key.keyFile));
        if (key.secretStoreNotAsked && !m_window.KeyPageWidget().CBKeySave->isChecked()) {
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
    m_wantedFrame =
        QRect(pass.positionStored ? QPoint(int(pass.frame.left), int(pass.frame.top)) : QPoint(),
              ClampedSize(pass.frame.width, pass.frame.height));
    m_wantedPosition = pass.positionStored;
    KeepFrameOnceFramed();
    // The enabled states follow the restored controls also after a failed
    // load, so no control is left usable that should not be (or the reverse).
    BringControlsInLine();
    return restored;
}

void WindowSettings::TakeKeyText(const settings::SecretStoreResult& result, std::string& text)
{
    KeyPage& page = m_window.KeyPageWidget();
    QString keyText = QString::fromStdString(text);
    platform::ClearSecret(text);
    const bool typed = page.EditKeyText->isModified() || !page.EditKeyText->text().isEmpty();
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
    int position = 0;
    const QValidator* validator = page.EditKeyText->validator();
    if (validator && validator->validate(keyText, position) != QValidator::Acceptable) {
        // A text the key field cannot take (longer than 32 bytes, or a
        // character outside code page 932) is not shown, and not erased.
        MessageBox::Show(&m_window, kKeyTextNotReadText, QStringLiteral("Tessaro"),
                         QMessageBox::Warning, QMessageBox::Ok,
                         QStringLiteral("保存されている鍵(ﾃｷｽﾄ)は鍵の欄に入りません "
                                        "(32ﾊﾞｲﾄを超えるか，使えない文字を含みます)．\n") +
                             kKeyTextKeptText);
        keyText.fill(QChar(0));
        return;
    }
    m_keyTextKnown = true;
    if (!typed) {
        // What the user typed meanwhile stays.
        page.EditKeyText->setText(keyText);
    }
    keyText.fill(QChar(0));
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
                m_window.SetSmallestSize(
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
    EtcPage& etc = m_window.EtcPageWidget();
    const bool outDir = etc.RadioDirIn->isChecked();
    etc.EditOutDir->setEnabled(outDir);
    etc.ButtonOutDir->setEnabled(outDir);
    m_window.KeyPageWidget().RadioKeyInputClick();
    m_window.DirPage().spltDirSelMoved();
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
    for (const SettingRow& row : Rows()) {
        if (RegistryStatus s = WriteRow(registry, row, row.current(m_window)); !s.ok()) {
            return fail(s.error());
        }
    }

    const KeyPage& page = m_window.KeyPageWidget();
    const bool keep = page.CBKeySave->isChecked();
    std::string keyText = page.EditKeyText->text().toStdString();
    // The store may prompt for a keyring's password: the window waits for
    // the user's answer there, painting, with a way to give up.
    KeyStoreWait wait(m_window);
    m_store.Secrets().SetWaiter(&wait);
    const settings::SavedKeySave key =
        m_store.Save(registry, kKeysKey, keep, keyText, page.EditKeyFile->text().toStdString(),
                     m_keyTextKnown || page.EditKeyText->isModified());
    m_store.Secrets().SetWaiter(nullptr);
    const bool keyTextToSave = keep && !keyText.empty();
    platform::ClearSecret(keyText);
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
        MessageBox::Show(&m_window, kKeyTextNotSavedText, QStringLiteral("Tessaro"),
                         QMessageBox::Warning, QMessageBox::Ok,
                         QString::fromStdString(settings::SecretStoreFailureText(key.secretStore)));
    }
    return true;
}

} // namespace tessaro::ui
