#pragma once

#include "container/registration/FileList.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;

// The main window: menu bar, speed bar, status bar, the action panel with the
// information pages and the command panel, and the main page control. It
// owns the registration list and registers into it, in batches
// (RegistrationBatch).
namespace tessaro::ui {

class AlgorithmPage;
class AppHints;
class CommandPanel;
class DirSelectPage;
class EtcPage;
class FileInfoPage;
class FileListModel;
class FileRegistrationPage;
class KeyPage;
class RegistrationBatch;
class SelConditionPage;
class TAboutBox;
class WrappingTabBar;
class TDlgSetting;
class TFormCancel;
class TFormSameFN;
class TFormSelODir;
class TPassDlg;
class WindowJobHost;
class WindowSettings;

class TMainForm final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMainForm)
public:
    // What the window is doing; a scan or a run locks the setting controls.
    enum class State
    {
        Idle,
        Scanning,
        Running,
    };

    // `arguments` are registered when the window is first shown, relative
    // ones against `startDirectory`.
    explicit TMainForm(QStringList arguments = {}, QString startDirectory = {},
                       QWidget* parent = nullptr);
    // The command line as the system gave it: the bytes of each path, which
    // need not be UTF-8 (a name a UTF-8 text cannot hold is still a file).
    struct CommandLine
    {
        std::vector<std::string> paths;
        std::string startDirectory; // for relative paths; "" is the current one
    };
    explicit TMainForm(CommandLine commandLine, QWidget* parent = nullptr);
    ~TMainForm() override;

    State CurrentState() const { return m_state; }
    bool RunInProgress() const { return m_state == State::Running; }
    // Enters or leaves the running state of the Execute command: the
    // setting controls are locked and the Execute button reads "中止(&C)".
    void SetRunInProgress(bool running);
    // The Execute button: starts a run when idle; during a run it asks
    // whether to stop (the cancel dialog) and tells the run the answer.
    void ButtonExecuteClick();

    // Locks (false) or unlocks (true) the setting controls.
    void SetControlsEnabled(bool enable);
    // Enables the Execute button exactly when the list holds a row, while idle.
    void AppIdle();

    // Registers `paths` in one batch: files as rows, directories by a scan.
    // Paths that could not be taken are reported once the batch is done.
    void RegisterPaths(const QStringList& paths, bool withSubdirectories);
    // The same for paths given as their bytes.
    void RegisterPaths(const std::vector<std::string>& paths, bool withSubdirectories);

    // Paths that a later start of the program handed to this window: they
    // are registered as command-line arguments are, at once when the window
    // is idle, else when the run or scan under way has ended. The window
    // comes to the front.
    void RegisterHandedPaths(std::vector<std::string> paths);

    // Handlers of the menus, buttons and pages.
    void FileOpenClick();
    void EditDeleteClick();
    void EditAllClick();
    void Exit1Click();
    void OptionSettingClick();
    void HelpAboutClick();
    void bbtnSelFileClick();
    void bbtnSelDirClick();
    void ListVChange(int row);
    void ClearFileInfo();
    // The list of the links to directories the last registration did not follow.
    void ShowLinksNotFollowed();
    QToolButton* LinkNotice() const { return m_linkNotice; }

    // The window as the host of a run.
    WindowJobHost& JobHost() { return *m_jobHost; }

    // The Open dialog's answer: the chosen files (a test may replace it).
    std::function<QStringList(const QString& initialDirectory)> openFiles;

    container::FileList& List() { return m_list; }
    FileListModel& Model() { return *m_model; }
    FileRegistrationPage& RegistrationPage() { return *m_registrationPage; }
    DirSelectPage& DirPage() { return *m_dirPage; }
    SelConditionPage& ConditionPage() { return *m_conditionPage; }
    FileInfoPage& InfoPage() { return *m_infoPage; }
    CommandPanel& Commands() { return *m_commands; }
    KeyPage& KeyPageWidget() { return *m_keyPage; }
    AlgorithmPage& AlgorithmPageWidget() { return *m_algorithmPage; }
    EtcPage& EtcPageWidget() { return *m_etcPage; }
    // The dialogs, made with the window and living as long as it does.
    TFormSameFN& FormSameFN() { return *m_formSameFN; }
    TPassDlg& PassDlg() { return *m_passDlg; }
    TAboutBox& AboutBox() { return *m_aboutBox; }
    TDlgSetting& DlgSetting() { return *m_dlgSetting; }
    TFormCancel& FormCancel() { return *m_formCancel; }
    TFormSelODir& FormSelODir() { return *m_formSelODir; }
    QTabWidget* pctlMain() const { return m_pctlMain; }
    // The rows of tabs over pctlMain.
    WrappingTabBar* MainTabs() const { return m_mainTabs; }
    QTabWidget* pctlInfo() const { return m_pctlInfo; }
    QLabel* StatusPanel(int index) const { return m_statusPanels[index]; }
    const QString& LastOpenDir() const { return m_lastOpenDir; }
    void SetOpenDialogDirectory(const QString& directory) { m_openDialogDirectory = directory; }
    AppHints& Hints() { return *m_hints; }
    // The smallest size a user can drag the window to: outer 380 x 470 with
    // a frame of `frame`, wider where the layout needs it.
    void SetSmallestSize(QSize frame);
    // The settings kept between runs: loaded at the first show, saved at a close.
    WindowSettings& Settings() { return *m_settings; }

signals:
    // A close request was granted and its close has run: the program ends.
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The steps of the Execute button: the stop question during a run; the
    // archiver loaded when compression is asked for (or the user's word to
    // go on without); the run itself and its result.
    void AskWhetherToStop();
    bool ArchiverReadyOrDoneWithout();
    void RunAndReport();

    // A scan starts (true) or ends: the setting controls lock or unlock.
    void SetScanning(bool scanning);

    // The build (MainFormBuild.cpp), in the order the constructor runs it.
    QStringList ChooseFiles(const QString& initialDirectory);
    void CreateDialogs();
    void CreateMenus();
    void CreateCentral();
    QWidget* CreateSpeedBar();
    QWidget* CreateActionPanel();
    void CreateStatusBar();
    // Status panel 0 shows the current hint, shortened to the panel.
    void ShowHint();
    // The colours the window derives from the theme's.
    void FollowPalette();
    void LinkPages();
    void CreateHosts();
    void ConnectHandlers();
    void CreateSettings();
    // Switches a page control from code, which its change handler ignores.
    void ShowPage(QTabWidget* pages, QWidget* page);
    void ApplyFilter();
    // The browse button "参照(&F)" of the page on show, when it can be
    // pressed; Alt+F then presses it instead of opening the menu.
    QPushButton* BrowseButtonShown() const;
    // The row registered last becomes the current one, if a row was.
    void ShowRegisteredLast();
    // After a scan or a run: queued drops, then a close asked for meanwhile.
    void ActivityEnded();

    container::FileList m_list;
    std::unique_ptr<FileListModel> m_model;
    std::unique_ptr<RegistrationBatch> m_registration;
    std::unique_ptr<WindowJobHost> m_jobHost;
    // The archiver library has been found once; it stays loaded.
    bool m_archiverLoaded = false;
    State m_state = State::Idle;
    std::vector<std::string> m_arguments; // absolute, as bytes
    bool m_shownOnce = false;
    bool m_closePending = false;
    bool m_closing = false;    // a close request is being handled
    bool m_saveFailed = false; // the last close could not save the settings
    bool m_switchingPages = false;
    int m_registeredLast = -1; // the row registered last, until it is shown
    std::vector<std::vector<std::string>> m_queuedDrops;
    QString m_lastOpenDir;
    QString m_hint; // the long part of the current hint
    QString m_openDialogDirectory;

    QTabWidget* m_pctlMain = nullptr;
    WrappingTabBar* m_mainTabs = nullptr;
    QTabWidget* m_pctlInfo = nullptr;
    FileRegistrationPage* m_registrationPage = nullptr;
    DirSelectPage* m_dirPage = nullptr;
    SelConditionPage* m_conditionPage = nullptr;
    FileInfoPage* m_infoPage = nullptr;
    CommandPanel* m_commands = nullptr;
    QLineEdit* m_mmComment = nullptr;
    QWidget* m_actionPanel = nullptr;
    KeyPage* m_keyPage = nullptr;
    AlgorithmPage* m_algorithmPage = nullptr;
    EtcPage* m_etcPage = nullptr;
    TFormSameFN* m_formSameFN = nullptr;
    TPassDlg* m_passDlg = nullptr;
    TAboutBox* m_aboutBox = nullptr;
    TDlgSetting* m_dlgSetting = nullptr;
    TFormCancel* m_formCancel = nullptr;
    TFormSelODir* m_formSelODir = nullptr;
    QLabel* m_statusPanels[2] = {nullptr, nullptr};
    QToolButton* m_linkNotice = nullptr;
    QStringList m_linksNotFollowed;
    AppHints* m_hints = nullptr;
    QMenu* m_menuFile = nullptr;
    QMenu* m_menuEdit = nullptr;
    QMenu* m_menuOption = nullptr;
    QAction* m_fileOpen = nullptr;
    QAction* m_exit1 = nullptr;
    QAction* m_editDelete = nullptr;
    QAction* m_editAll = nullptr;
    QAction* m_optionSetting = nullptr;
    QAction* m_helpAbout = nullptr;
    std::vector<QToolButton*> m_speedButtons;
    std::unique_ptr<WindowSettings> m_settings;
};

} // namespace tessaro::ui
