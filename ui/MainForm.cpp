#include "MainForm.h"

#include "AboutBox.h"
#include "AlgorithmPage.h"
#include "AppHints.h"
#include "CommandPanel.h"
#include "DirSelectPage.h"
#include "DlgSetting.h"
#include "EtcPage.h"
#include "FileInfoPage.h"
#include "FileListModel.h"
#include "FileRegistrationPage.h"
#include "Fonts.h"
#include "FormCancel.h"
#include "FormSameFN.h"
#include "FormSelODir.h"
#include "KeyPage.h"
#include "MessageBox.h"
#include "PassDlg.h"
#include "RegistrationBatch.h"
#include "RunEndNotice.h"
#include "SelConditionPage.h"
#include "Text.h"
#include "WindowJobHost.h"
#include "WindowSettings.h"
#include "WrappingTabBar.h"

#include "container/job/ArchiverLibrary.h"
#include "container/job/FileJob.h"
#include "container/job/ResultMessages.h"
#include "container/registration/FileInfo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

namespace tessaro::ui {
namespace {

constexpr int kStatusPanel1Reserve = 290;

// The local files of a drop as the bytes of their paths: a URL's path
// percent-decoded as bytes, so that a name that is not UTF-8 stays the name
// of its file.
std::vector<std::string> LocalPaths(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (!data) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
            const QByteArray bytes = QByteArray::fromPercentEncoding(encoded);
            if (!bytes.isEmpty()) {
                paths.push_back(bytes.toStdString());
            }
        }
    }
    return paths;
}

} // namespace

TMainForm::TMainForm(QStringList arguments, QString startDirectory, QWidget* parent)
    : QMainWindow(parent), m_model(std::make_unique<FileListModel>(m_list))
{
    setObjectName(QStringLiteral("TMainForm"));
    setWindowTitle(QStringLiteral("Tessaro"));
    // Relative arguments name paths in the directory the program started in.
    const QDir start(startDirectory.isEmpty() ? QDir::currentPath() : startDirectory);
    for (const QString& argument : arguments) {
        m_arguments.push_back(
            QFile::encodeName(argument.isEmpty() ? argument : start.absoluteFilePath(argument))
                .toStdString());
    }

    openFiles = [this](const QString& initialDirectory) { return ChooseFiles(initialDirectory); };

    m_hints = new AppHints(
        [this](const QString& hint) {
            m_hint = hint;
            ShowHint();
        },
        this);

    CreateDialogs();
    CreateMenus();
    CreateCentral();
    CreateStatusBar();
    LinkPages();
    CreateHosts();
    ConnectHandlers();

    // Alt+F: the browse button of the page on show, else the menu (Qt would
    // otherwise take turns between the two on each press).
    qApp->installEventFilter(this);

    setAcceptDrops(true);
    resize(Scaled(QSize(640, 480)));
    // The smallest size a user can drag the window to (outer 380 x 470; the
    // frame is known once the window is shown).
    setMinimumSize(Scaled(QSize(380, 470)));
    AppIdle();
    CreateSettings();
}

TMainForm::TMainForm(CommandLine commandLine, QWidget* parent) : TMainForm({}, {}, parent)
{
    std::string start = commandLine.startDirectory;
    if (start.empty()) {
        start = QFile::encodeName(QDir::currentPath()).toStdString();
    }
    if (!start.empty() && start.back() != '/') {
        start += '/';
    }
    for (std::string& path : commandLine.paths) {
        m_arguments.push_back(path.empty() || path.front() == '/' ? std::move(path) : start + path);
    }
}

TMainForm::~TMainForm()
{
    // The views go before the model they show.
    delete centralWidget();
}

void TMainForm::ApplyFilter()
{
    const ConditionValues conditions = m_conditionPage->Values();
    EntryFilter filter;
    filter.masks = SplitMasks(QString::fromStdString(conditions.edtMask));
    filter.directories = conditions.cbSelAtrDir;
    filter.hidden = conditions.cbSelHidden;
    filter.system = conditions.cbSelSystem;
    m_dirPage->SetFilter(filter);
    m_formSelODir->SetShowHidden(filter.hidden);
}

void TMainForm::SetRunInProgress(bool running)
{
    m_state = running ? State::Running : State::Idle;
    m_commands->ButtonExecute->setText(running ? QStringLiteral("中止(&C)")
                                               : QStringLiteral("実行(&A)"));
    SetControlsEnabled(!running);
    if (!running) {
        AppIdle();
        ActivityEnded();
    }
}

void TMainForm::ButtonExecuteClick()
{
    if (RunInProgress()) {
        // Entered from an event pass inside the run: only the question.
        AskWhetherToStop();
        return;
    }
    if (m_state != State::Idle) {
        return; // a scan is under way; its end enables the button again
    }
    if (!ArchiverReadyOrDoneWithout()) {
        return;
    }
    RunAndReport();
}

void TMainForm::AskWhetherToStop()
{
    // The answer is left for the run to find at its next look.
    const ModalResult answer = m_formCancel->Ask();
    if (engine::CipherJob* job = m_jobHost->CurrentJob()) {
        switch (answer) {
        case mrIgnore:
            job->Cancel = engine::CancelRequest::None;
            break;
        case mrCancel:
            job->Cancel = engine::CancelRequest::StopAll;
            break;
        case mrRetry:
            job->Cancel = engine::CancelRequest::SkipFile;
            break;
        default:
            break;
        }
    }
}

bool TMainForm::ArchiverReadyOrDoneWithout()
{
    if (m_archiverLoaded || !m_commands->cbComp->isChecked()) {
        return true;
    }
    bool loaded = false;
    container::BindArchiver(&loaded);
    if (loaded) {
        m_archiverLoaded = true;
        return true;
    }
    m_commands->cbComp->setChecked(false);
    return MessageBox::Show(this,
                            QStringLiteral("UNLHA32.DLLがロードできません\n"
                                           "圧縮なしで処理を続けますか?"),
                            QStringLiteral("DLL Load Error"), QMessageBox::Warning,
                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TMainForm::RunAndReport()
{
    m_jobHost->Reset();
    SetRunInProgress(true);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The window comes back to idle however the run ends, a failure that
    // escapes it included.
    struct RunEnd
    {
        TMainForm& form;
        ~RunEnd()
        {
            form.m_jobHost->SetCurrentJob(nullptr);
            form.m_commands->ProgressBar->setValue(0);
            form.m_statusPanels[1]->clear();
            QApplication::restoreOverrideCursor();
            form.SetRunInProgress(false);
            form.ClearFileInfo();
        }
    };
    container::JobReport report;
    const RunEnd end{*this};
    const container::FileJobResult result = container::RunFileJob(*m_jobHost, report);
    const auto message = container::MessageForResult(result);
    // A long run may end while the user works elsewhere.
    NoticeRunEnd(*this, message ? ToQString(message->text)
                        : result == container::FileJobResult::Done
                            ? QStringLiteral("すべて処理しました")
                            : QStringLiteral("UNLHA でエラー発生"));
    if (message) {
        MessageBox::Show(this, ToQString(message->text), ToQString(message->caption),
                         QMessageBox::Warning, QMessageBox::Ok, ToQString(report.cause.Describe()));
    }
}

void TMainForm::SetControlsEnabled(bool enable)
{
    m_commands->SetLocked(!enable);
    m_keyPage->SetLocked(!enable);
    m_algorithmPage->SetLocked(!enable);
    m_etcPage->SetLocked(!enable);
    m_conditionPage->SetLocked(!enable);
    m_dirPage->SetLocked(!enable);
    for (QMenu* menu : {m_menuFile, m_menuEdit, m_menuOption}) {
        menu->setEnabled(enable);
        menu->menuAction()->setEnabled(enable);
        for (QAction* action : menu->actions()) {
            action->setEnabled(enable);
        }
    }
    for (QToolButton* button : m_speedButtons) {
        button->setEnabled(enable);
    }
}

void TMainForm::AppIdle()
{
    if (m_state == State::Idle) {
        m_commands->ButtonExecute->setEnabled(m_list.Count() > 0);
    }
}

void TMainForm::RegisterPaths(const QStringList& paths, bool withSubdirectories)
{
    std::vector<std::string> bytes;
    for (const QString& path : paths) {
        bytes.push_back(QFile::encodeName(path).toStdString());
    }
    RegisterPaths(bytes, withSubdirectories);
}

void TMainForm::RegisterPaths(const std::vector<std::string>& paths, bool withSubdirectories)
{
    m_registration->Register(paths, withSubdirectories);
}

void TMainForm::RegisterHandedPaths(std::vector<std::string> paths)
{
    // The start that handed them expects this window in front.
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
    if (paths.empty()) {
        return;
    }
    if (m_state != State::Idle || m_registration->Active()) {
        // A run or a scan still counts on the rows as they are: the paths
        // are registered once it has ended, as a queued drop is.
        m_queuedDrops.push_back(std::move(paths));
        return;
    }
    RegisterPaths(paths, true);
}

void TMainForm::FileOpenClick()
{
    // Without a stored directory that still exists, the dialog starts in the
    // user's home directory.
    const QString start =
        !m_openDialogDirectory.isEmpty() && QFileInfo(m_openDialogDirectory).isDir()
            ? m_openDialogDirectory
            : QDir::homePath();
    const QStringList files = openFiles(start);
    if (files.isEmpty()) {
        return;
    }
    const int count = m_list.Count();
    for (const QString& file : files) {
        m_list.RegisterFile(QFile::encodeName(file).toStdString(), count);
    }
    m_lastOpenDir = QFileInfo(files.first()).absolutePath();
    ShowRegisteredLast();
}

void TMainForm::ShowRegisteredLast()
{
    // The file registered last becomes the current row, so the page and the
    // path memo show it, and go on following the current row from there.
    if (m_registeredLast >= 0) {
        m_registrationPage->MakeCurrent(m_registeredLast);
        m_registeredLast = -1;
    }
}

void TMainForm::EditDeleteClick()
{
    m_statusPanels[1]->setText(QStringLiteral("登録を削除中"));
    QCoreApplication::processEvents();
    m_list.RemoveSelected();
    ClearFileInfo();
    m_statusPanels[1]->clear();
}

void TMainForm::EditAllClick()
{
    m_list.ToggleSelectAll();
    m_registrationPage->ShowCurrentRow();
}

void TMainForm::Exit1Click()
{
    if (RunInProgress()) {
        MessageBox::Show(this, QStringLiteral("処理中は受付けられません"), QStringLiteral("エラー"),
                         QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    close();
}

void TMainForm::OptionSettingClick()
{
    m_dlgSetting->ShowModal();
}

void TMainForm::HelpAboutClick()
{
    m_aboutBox->ShowModal();
}

void TMainForm::bbtnSelFileClick()
{
    const ConditionValues conditions = m_conditionPage->Values();
    if (conditions.cbPageControl) {
        ShowPage(m_pctlMain, m_registrationPage);
        ShowPage(m_pctlInfo, m_infoPage);
    }
    const QDir directory(m_dirPage->Directory());
    QStringList paths;
    for (QString entry : m_dirPage->SelectedEntries()) {
        if (entry == QStringLiteral("[..]") || entry == QStringLiteral("[.]")) {
            continue;
        }
        if (entry.startsWith(QLatin1Char('[')) && entry.endsWith(QLatin1Char(']'))) {
            entry = entry.mid(1, entry.size() - 2);
        }
        paths.append(directory.filePath(entry));
    }
    RegisterPaths(paths, conditions.cbFileSubDir);
}

void TMainForm::bbtnSelDirClick()
{
    const QString directory = m_dirPage->Directory();
    if (m_dlgSetting->Values().cbConfirmSubDir &&
        MessageBox::Show(this,
                         QStringLiteral("\"%1\"\nを一括で登録します．いいですか?").arg(directory),
                         QStringLiteral("確認"), QMessageBox::Question,
                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    ShowPage(m_pctlMain, m_registrationPage);
    ShowPage(m_pctlInfo, m_infoPage);
    RegisterPaths({directory}, true);
}

void TMainForm::ListVChange(int row)
{
    if (row < 0 || row >= m_list.Count()) {
        return;
    }
    const container::FileInfoTexts texts = container::DescribeFileInfo(m_list.Row(row));
    m_infoPage->Show(texts);
    m_registrationPage->MemoPath()->setText(ToQString(texts.MemoPath));
}

void TMainForm::ShowLinksNotFollowed()
{
    if (m_linksNotFollowed.isEmpty()) {
        return;
    }
    MessageBox::Show(this,
                     QStringLiteral("ディレクトリへのシンボリックリンクはたどりません (%1件)\n%2")
                         .arg(m_linksNotFollowed.size())
                         .arg(m_linksNotFollowed.first()),
                     QStringLiteral("登録"), QMessageBox::Information, QMessageBox::Ok,
                     m_linksNotFollowed.join(QLatin1Char('\n')));
}

void TMainForm::ClearFileInfo()
{
    m_infoPage->Show(container::ClearedFileInfo());
    m_registrationPage->MemoPath()->clear();
}

QPushButton* TMainForm::BrowseButtonShown() const
{
    for (QPushButton* button : {m_keyPage->ButtonKeyFile, m_etcPage->ButtonOutDir}) {
        if (button->isVisible() && button->isEnabled()) {
            return button;
        }
    }
    return nullptr;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // Alt+F on a page with an enabled "参照(&F)" presses that button, every
    // time; anywhere else it opens the menu "ﾌｧｲﾙ(&F)". The key is claimed
    // before Qt's shortcuts see it (ShortcutOverride), then taken as a key
    // press.
    const QEvent::Type type = event->type();
    // A close request from the window system that arrives while a close is
    // being handled (the save waits for the secret store, or shows a box)
    // would be granted by the window on its own: the window would go and the
    // program stay. It is dropped; the close under way decides.
    if (type == QEvent::Close && watched == windowHandle() && m_closing) {
        event->ignore();
        return true;
    }
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress) && isActiveWindow()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F && key->modifiers() == Qt::AltModifier) {
            if (QPushButton* button = BrowseButtonShown()) {
                event->accept();
                if (type == QEvent::KeyPress) {
                    button->animateClick();
                }
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce) {
        return;
    }
    m_shownOnce = true;
    if (QWindow* window = windowHandle()) {
        window->installEventFilter(this);
    }
    // The first-start size is the outer size, frame included.
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.width() > 0 || frame.height() > 0) {
        resize(size() - frame);
    }
    SetSmallestSize(frame);
    // The saved settings and geometry; the command line below is registered
    // even when they could not all be read, since dropping it would lose
    // what the user asked for.
    m_settings->Load();
    resizeEvent(nullptr);
    // The keyboard starts on the main page control's tabs, as on a tab bar of
    // its own, so Ctrl+Tab turns its pages from the first key on.
    if (focusWidget() == nullptr) {
        m_mainTabs->setFocus(Qt::ActiveWindowFocusReason);
    }
    // The command line is registered once the window is on the screen, so a
    // long scan shows its progress in it.
    if (!m_arguments.empty()) {
        QTimer::singleShot(0, this, [this] { RegisterPaths(m_arguments, true); });
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A scan or a run still uses the list and the window: the close waits
    // until it has returned. A run is told to stop all, so the wait is short
    // and no output is left half-written.
    if (m_state != State::Idle || m_registration->Active()) {
        if (RunInProgress()) {
            m_jobHost->StopRun();
        }
        m_closePending = true;
        event->ignore();
        return;
    }
    // A save that fails keeps the window open, with the reason shown, so the
    // user can make the settings file writable and close again. A second
    // close that fails as well goes through: a settings file that stays
    // unwritable must not keep the window from ever closing.
    m_closing = true;
    const bool saved = m_settings->Save();
    m_closing = false;
    if (saved) {
        m_saveFailed = false;
    } else if (!m_saveFailed) {
        m_saveFailed = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        emit Closed();
    }
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    if (event) {
        QMainWindow::resizeEvent(event);
    }
    m_statusPanels[0]->setFixedWidth(
        std::max(0, frameGeometry().width() - Scaled(kStatusPanel1Reserve)));
    ShowHint();
}

void TMainForm::ShowHint()
{
    QLabel* panel = m_statusPanels[0];
    if (!panel) {
        return;
    }
    // A hint longer than the panel ends in "…" rather than being cut off
    // unseen; the whole of it is the panel's tooltip.
    const int room = panel->contentsRect().width() - 2 * panel->margin() - 4;
    const QString shown =
        panel->fontMetrics().elidedText(m_hint, Qt::ElideRight, std::max(room, 0));
    panel->setText(shown);
    panel->setToolTip(shown == m_hint ? QString() : m_hint);
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_mmComment) {
        FollowPalette();
    }
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!RunInProgress() && !LocalPaths(event->mimeData()).empty()) {
        event->acceptProposedAction();
    }
}

void TMainForm::dropEvent(QDropEvent* event)
{
    if (RunInProgress()) {
        return; // a drop during a run is ignored
    }
    const std::vector<std::string> paths = LocalPaths(event->mimeData());
    if (paths.empty()) {
        return;
    }
    event->acceptProposedAction();
    if (m_state == State::Scanning || m_registration->Active()) {
        // A scan still counts on the rows as they are: register afterwards.
        m_queuedDrops.push_back(paths);
        return;
    }
    RegisterPaths(paths, true);
}

void TMainForm::SetScanning(bool scanning)
{
    if (scanning) {
        m_state = State::Scanning;
        SetControlsEnabled(false);
        m_commands->ButtonExecute->setEnabled(false);
    } else {
        m_state = State::Idle;
        SetControlsEnabled(true);
        AppIdle();
    }
}

void TMainForm::ActivityEnded()
{
    if (m_state != State::Idle || m_registration->Active()) {
        return;
    }
    ShowRegisteredLast();
    while (!m_queuedDrops.empty()) {
        const std::vector<std::string> paths = m_queuedDrops.front();
        m_queuedDrops.erase(m_queuedDrops.begin());
        RegisterPaths(paths, true);
    }
    if (m_closePending) {
        m_closePending = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

} // namespace tessaro::ui
