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
#include "MessageBox.h"
#include "PassDlg.h"
#include "SelConditionPage.h"

#include "platform/Registry.h"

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
    : m_window(*holders.window), m_frame(*holders.window, holders.setSmallestSize),
      m_key(*holders.key), m_etc(*holders.etc), m_directories(*holders.directories),
      m_savedKey(*holders.window, *holders.key, DefaultStore().value_or(settings::SavedKeyStore()))
{
    // The rows in the order both passes handle them.
    m_rows = m_frame.Rows();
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
    m_frame.BeginLoad();
    m_savedKey.BeginLoad();
    const bool restored = [&] {
        if (!registry.OpenKey(kProgramKey, false).ok()) {
            m_savedKey.NothingSaved(); // first start
            return true;               // the defaults stay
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

        if (const std::optional<RegistryError> failure = m_savedKey.Load(registry)) {
            ShowRegistryError(m_window, *failure);
            return false;
        }
        return true;
    }();
    registry.CloseKey();
    m_frame.EndLoad();
    // The enabled states follow the restored controls also after a failed
    // load, so no control is left usable that should not be (or the reverse).
    BringControlsInLine();
    return restored;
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

    if (const std::optional<RegistryError> failure = m_savedKey.Save(registry)) {
        return fail(*failure);
    }
    if (RegistryStatus s = registry.CommitBatch(); !s.ok()) {
        ShowRegistryError(m_window, s.error());
        return false;
    }
    ReportDamagedFiles(m_window, registry);
    m_savedKey.TellNotSaved();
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
