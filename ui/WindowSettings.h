#pragma once

#include "SettingRow.h"
#include "WindowFrame.h"
#include "WindowSavedKey.h"

#include "platform/ProgramKeys.h"
#include "settings/SavedKey.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// The settings of the window kept between runs: the window's frame, the
// list's columns, the directory pane, every option control of the window and
// of the option settings dialog, where four dialogs open, the output
// directory dialog's volume and directory, and the saved key. They live in
// the registry of the current user (platform/Registry.h) under the program
// key; the saved key's text lives in the system secret store (settings/).
//
// The load runs once, when the window is first shown; the save runs at each
// close request and may refuse the close. Both walk the same rows in the
// same order: the window's frame (ui/WindowFrame.h), then the rows each page
// and dialog builds of its own controls (ui/OptionRow.h); the saved key
// follows them (ui/WindowSavedKey.h). A value is applied as the user's own
// change would be: the handlers of a check box, radio button or list run.
class QWidget;

namespace tessaro::ui {

class AlgorithmPage;
class CommandPanel;
class DirSelectPage;
class EtcPage;
class FileRegistrationPage;
class KeyPage;
class SelConditionPage;
class TDlgSetting;
class TFormSameFN;
class TFormSelODir;
class TPassDlg;

using platform::kKeysKey;
using platform::kProgramKey;
using platform::kSettingsKey;
inline constexpr std::string_view kVersionValue = "Version";
// The layout of the two subkeys; any other stamp is not read.
inline constexpr std::string_view kVersionStamp = "0.90";

// The parts of the window whose settings are kept, in the order of their
// rows: the window (its outer frame), the list's columns, the directory
// pane, the Open dialog's directory, the command panel, the pages, the
// dialogs.
struct SettingHolders
{
    QWidget* window = nullptr;
    // Sets the smallest size a user can drag the window to, for the window
    // system's frame widths.
    std::function<void(QSize frame)> setSmallestSize;
    FileRegistrationPage* registration = nullptr;
    DirSelectPage* directories = nullptr;
    SettingRow openDialog;
    CommandPanel* commands = nullptr;
    KeyPage* key = nullptr;
    AlgorithmPage* algorithm = nullptr;
    EtcPage* etc = nullptr;
    SelConditionPage* condition = nullptr;
    TPassDlg* passDlg = nullptr;
    TFormSameFN* formSameFN = nullptr;
    TDlgSetting* dlgSetting = nullptr;
    TFormSelODir* formSelODir = nullptr;
};

class WindowSettings final
{
public:
    explicit WindowSettings(const SettingHolders& holders);
    ~WindowSettings();

    // The saved key store that windows made from now on use (tests point it
    // at an entry of their own; the program keeps the default).
    static void UseSavedKeyStore(std::optional<settings::SavedKeyStore> store);
    // The store of this window; set before the window is first shown.
    void SetSavedKeyStore(settings::SavedKeyStore store) { m_savedKey.SetStore(std::move(store)); }

    // The load of the first show: restores what the registry holds, then
    // brings the enabled states in line (output directory, key interlock,
    // drive box width). A read failure is shown and ends the restoring at
    // that value; what came before stays, the rest keeps its defaults.
    // Returns whether everything stored was restored (or nothing was stored).
    bool Load();

    // The save of a close request: false when a value could not be written
    // (the user has been told, and the window stays open).
    bool Save();

    // Whether the saved key text has been read (or there is none): until
    // then, an empty key field at the close does not erase it.
    bool KeyTextKnown() const { return m_savedKey.TextKnown(); }

    // The names of the stored values, in the order of both passes.
    std::vector<std::string_view> RowNames() const;

private:
    void BringControlsInLine();

    QWidget& m_window;
    WindowFrame m_frame;
    KeyPage& m_key;
    EtcPage& m_etc;
    DirSelectPage& m_directories;
    SettingRows m_rows;
    WindowSavedKey m_savedKey;
};

} // namespace tessaro::ui
