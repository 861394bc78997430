#include "MainForm.h"

#include "AboutBox.h"
#include "AlgorithmPage.h"
#include "AppHints.h"
#include "CommandPanel.h"
#include "DirSelectPage.h"
#include "DlgSetting.h"
#include "EtcPage.h"
#include "FileDialogTexts.h"
#include "FileInfoPage.h"
#include "FileListModel.h"
#include "FileRegistrationPage.h"
#include "FormCancel.h"
#include "FormSameFN.h"
#include "FormSelODir.h"
#include "KeyPage.h"
#include "MessageBox.h"
#include "PassDlg.h"
#include "RegistrationBatch.h"
#include "SelConditionPage.h"
#include "SpeedButtonIcons.h"
#include "Text.h"
#include "WindowJobHost.h"
#include "WindowSettings.h"
#include "WrappingTabBar.h"

#include "container/ArchiverLibrary.h"
#include "container/FileInfo.h"
#include "container/FileJob.h"
#include "container/ResultMessages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

namespace tessaro::ui {
namespace {

constexpr int kActionPanelWidth = 251;
constexpr int kInfoBandHeight = 262;
constexpr int kStatusPanel1Reserve = 290;

// The Open dialog's filter: all files, containers, compressed files. The
// patterns behind the shown texts also take the lower-case extensions that a
// Linux file system keeps apart.
const QString kOpenFilter = QStringLiteral("すべてのﾌｧｲﾙ (*.*) (*);;QAVﾌｧｲﾙ (*.QAV) (*.QAV *.qav);;"
                                           "圧縮ﾌｧｲﾙ (*.LZH *.ZIP) (*.LZH *.ZIP *.lzh *.zip)");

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

    openFiles = [this](const QString& initialDirectory) {
        QFileDialog dialog(this);
        dialog.setObjectName(QStringLiteral("OpenDlgFile"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilter(kOpenFilter);
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setOption(QFileDialog::ReadOnly, false);
        UseJapaneseFileColumns(dialog);
        dialog.setDirectory(initialDirectory);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };

    m_hints = new AppHints(
        [this](const QString& hint) {
            if (m_statusPanels[0]) {
                m_statusPanels[0]->setText(hint);
            }
        },
        this);

    // The dialogs, hidden until a handler shows one.
    m_formSameFN = new TFormSameFN(this);
    m_passDlg = new TPassDlg(this);
    m_aboutBox = new TAboutBox(this);
    m_dlgSetting = new TDlgSetting(this);
    m_formCancel = new TFormCancel(this);
    m_formSelODir = new TFormSelODir(this);

    CreateMenus();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* line = new QFrame(central);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(2);
    layout->addWidget(line);
    layout->addWidget(CreateSpeedBar());

    m_pctlMain = new QTabWidget(central);
    m_pctlMain->setObjectName(QStringLiteral("pctlMain"));
    // The page control's tabs wrap onto as many rows as the width needs. Made
    // before the pages, the tabs come before them when Tab moves the focus.
    m_mainTabs = new WrappingTabBar(*m_pctlMain, central);
    m_mainTabs->setObjectName(QStringLiteral("pctlMainTabs"));
    m_dirPage = new DirSelectPage(m_pctlMain);
    m_registrationPage = new FileRegistrationPage(*m_model, m_pctlMain);
    m_pctlMain->addTab(m_dirPage, QStringLiteral("ﾌｧｲﾙ/ﾃﾞｨﾚｸﾄﾘ選択"));
    m_pctlMain->addTab(m_registrationPage, QStringLiteral("ﾌｧｲﾙ登録"));
    m_keyPage = new KeyPage(*m_passDlg, m_pctlMain);
    m_algorithmPage = new AlgorithmPage(m_pctlMain);
    m_etcPage = new EtcPage(*m_formSelODir, m_pctlMain);
    m_pctlMain->addTab(m_keyPage, QStringLiteral("鍵管理"));
    m_pctlMain->addTab(m_algorithmPage, QStringLiteral("ｱﾙｺﾞﾘｽﾞﾑ"));
    m_pctlMain->addTab(m_etcPage, QStringLiteral("その他"));
    m_pctlMain->setCurrentWidget(m_registrationPage);

    auto* pages = new QVBoxLayout;
    pages->setContentsMargins(0, 0, 0, 0);
    pages->setSpacing(0);
    pages->addWidget(m_mainTabs);
    pages->addWidget(m_pctlMain, 1);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(2);
    body->addLayout(pages, 1);
    body->addWidget(CreateActionPanel());
    layout->addLayout(body, 1);
    setCentralWidget(central);
    CreateStatusBar();
    LinkPages();
    m_registration = std::make_unique<RegistrationBatch>(
        m_list, RegistrationBatch::Window{this, m_statusPanels[1],
                                          [this](bool scanning) { SetScanning(scanning); },
                                          [this] { ActivityEnded(); }});
    m_jobHost = std::make_unique<WindowJobHost>(
        JobHostParts{this, &m_list, m_statusPanels[1], m_formSameFN, m_commands, m_algorithmPage,
                     m_keyPage, m_etcPage, m_dlgSetting});

    // The selection conditions drive the directory page's file list.
    for (QCheckBox* box : {m_conditionPage->cbSelAtrDir, m_conditionPage->cbSelHidden,
                           m_conditionPage->cbSelSystem}) {
        connect(box, &QCheckBox::toggled, this, [this] { ApplyFilter(); });
    }
    connect(m_conditionPage->bbMask, &QPushButton::clicked, this, [this] { ApplyFilter(); });
    connect(m_conditionPage->edtMask, &QLineEdit::editingFinished, this, [this] { ApplyFilter(); });
    connect(m_conditionPage->bbtnSelFile, &QPushButton::clicked, this,
            [this] { bbtnSelFileClick(); });
    connect(m_dirPage->bbtnSelDir, &QPushButton::clicked, this, [this] { bbtnSelDirClick(); });
    connect(m_commands->ButtonExecute, &QPushButton::clicked, this,
            [this] { ButtonExecuteClick(); });
    connect(m_registrationPage, &FileRegistrationPage::ListVChange, this,
            [this](int row) { ListVChange(row); });
    connect(m_model.get(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int, int last) {
                // The path of the file registered last.
                m_registrationPage->MemoPath()->setText(ToQString(m_list.Row(last).FullPath()));
                AppIdle();
            });
    connect(m_model.get(), &QAbstractItemModel::rowsRemoved, this, [this] { AppIdle(); });
    ApplyFilter();

    // Alt+F: the browse button of the page on show, else the menu (Qt would
    // otherwise take turns between the two on each press).
    qApp->installEventFilter(this);

    setAcceptDrops(true);
    resize(640, 480);
    // The smallest size a user can drag the window to (outer 380 x 470; the
    // frame is known once the window is shown).
    setMinimumSize(380, 470);
    AppIdle();
    // Loaded into the Open dialog; saved from the directory the last Open
    // took its files from (nothing when it was not used in this run).
    SettingRow openDialog = StringRow(
        "opndlgInitialDir", [this] { return m_lastOpenDir; },
        [this](const QString& directory) { m_openDialogDirectory = directory; });
    m_settings = std::make_unique<WindowSettings>(SettingHolders{
        this, [this](QSize frame) { SetSmallestSize(frame); }, m_registrationPage, m_dirPage,
        std::move(openDialog), m_commands, m_keyPage, m_algorithmPage, m_etcPage, m_conditionPage,
        m_passDlg, m_formSameFN, m_dlgSetting, m_formSelODir});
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

void TMainForm::CreateMenus()
{
    auto addAction = [](QMenu* menu, const char* name, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    m_menuFile = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
    m_menuFile->setObjectName(QStringLiteral("MenuFile"));
    m_fileOpen = addAction(m_menuFile, "FileOpen", QStringLiteral("開く(&O)"));
    m_menuFile->addSeparator();
    m_exit1 = addAction(m_menuFile, "Exit1", QStringLiteral("終了(&X)"));

    m_menuEdit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    m_menuEdit->setObjectName(QStringLiteral("MenuEdit"));
    m_editDelete = addAction(m_menuEdit, "EditDelete", QStringLiteral("削除'(&D)"));
    m_editDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    m_editAll = addAction(m_menuEdit, "EditAll", QStringLiteral("すべてを選択/解除(&A)"));

    m_menuOption = menuBar()->addMenu(QStringLiteral("ｵﾌﾟｼｮﾝ(&O)"));
    m_menuOption->setObjectName(QStringLiteral("MenuOption"));
    m_optionSetting = addAction(m_menuOption, "OptionSetting", QStringLiteral("動作設定(&S)"));

    QMenu* help = menuBar()->addMenu(QStringLiteral("ﾍﾙﾌﾟ(&H)"));
    help->setObjectName(QStringLiteral("MenuHelp"));
    m_helpAbout = addAction(help, "HelpAbout", QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)"));

    connect(m_fileOpen, &QAction::triggered, this, [this] { FileOpenClick(); });
    connect(m_exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    connect(m_editDelete, &QAction::triggered, this, [this] { EditDeleteClick(); });
    connect(m_editAll, &QAction::triggered, this, [this] { EditAllClick(); });
    connect(m_optionSetting, &QAction::triggered, this, [this] { OptionSettingClick(); });
    connect(m_helpAbout, &QAction::triggered, this, [this] { HelpAboutClick(); });
}

QWidget* TMainForm::CreateSpeedBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("SpeedBar"));
    bar->setFixedHeight(26);
    struct Button
    {
        const char* name;
        int left;
        SpeedIcon icon;
        QString hint;
        QAction* action;
        QString accessibleName;
    };
    const Button buttons[] = {
        {"SBtnFileOpen", 8, SpeedIcon::FileOpen, QStringLiteral("開く|ﾌｧｲﾙを登録する"), m_fileOpen,
         QStringLiteral("開く")},
        {"SBtnDelete", 48, SpeedIcon::Delete,
         QStringLiteral("削除|選択されたﾌｧｲﾙをリストから削除します"), m_editDelete,
         QStringLiteral("削除")},
        {"SBtnAll", 72, SpeedIcon::SelectAll,
         QStringLiteral("選択/解除|すべてのﾌｧｲﾙを選択/解除します"), m_editAll,
         QStringLiteral("選択/解除")},
        {"SBtnOptSetting", 120, SpeedIcon::OptSetting,
         QStringLiteral("ｵﾌﾟｼｮﾝ|動作ｵﾌﾟｼｮﾝを設定します"), m_optionSetting,
         QStringLiteral("ｵﾌﾟｼｮﾝ")},
    };
    for (const Button& b : buttons) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setAutoRaise(true);
        button->setIcon(SpeedButtonIcon(b.icon));
        button->setIconSize(QSize(16, 16));
        button->setGeometry(b.left, 2, 22, 22);
        button->setAccessibleName(b.accessibleName);
        button->setFocusPolicy(Qt::NoFocus);
        SetHint(button, b.hint, true);
        QAction* action = b.action;
        connect(button, &QToolButton::clicked, action, &QAction::trigger);
        m_speedButtons.push_back(button);
    }
    return bar;
}

QWidget* TMainForm::CreateActionPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("ActionPanel"));
    panel->setFixedWidth(kActionPanelWidth);

    m_pctlInfo = new QTabWidget(panel);
    m_pctlInfo->setObjectName(QStringLiteral("pctlInfo"));
    m_pctlInfo->setFixedHeight(kInfoBandHeight);
    m_conditionPage = new SelConditionPage(m_pctlInfo);
    m_infoPage = new FileInfoPage(m_pctlInfo);
    m_pctlInfo->addTab(m_conditionPage, QStringLiteral("選択条件"));
    m_pctlInfo->addTab(m_infoPage, QStringLiteral("ﾌｧｲﾙ情報"));
    m_pctlInfo->setCurrentWidget(m_infoPage);

    auto* comment = new QLabel(QStringLiteral("ｺﾒﾝﾄ"), panel);
    comment->setEnabled(false);
    auto* mmComment = new QLineEdit(panel);
    mmComment->setObjectName(QStringLiteral("mmComment"));
    mmComment->setAccessibleName(QStringLiteral("ｺﾒﾝﾄ"));
    comment->setBuddy(mmComment);
    QPalette palette = mmComment->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    mmComment->setPalette(palette);
    auto* commentLayout = new QVBoxLayout;
    commentLayout->setContentsMargins(7, 2, 7, 2);
    commentLayout->setSpacing(1);
    commentLayout->addWidget(comment);
    commentLayout->addWidget(mmComment);

    m_commands = new CommandPanel(panel);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pctlInfo);
    layout->addLayout(commentLayout);
    layout->addStretch(1);
    layout->addWidget(m_commands);
    return panel;
}

void TMainForm::CreateStatusBar()
{
    for (int i = 0; i < 2; ++i) {
        m_statusPanels[i] = new QLabel(this);
        m_statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_statusPanels[i]->setFrameShape(QFrame::StyledPanel);
        m_statusPanels[i]->setFrameShadow(QFrame::Sunken);
    }
    m_statusPanels[1]->setAlignment(Qt::AlignCenter);
    statusBar()->setSizeGripEnabled(true);
    statusBar()->addWidget(m_statusPanels[0], 0);
    statusBar()->addWidget(m_statusPanels[1], 1);
}

void TMainForm::SetSmallestSize(QSize frame)
{
    // The action panel stays whole at the smallest width: where the pages
    // and the list cannot give way down to 380, the minimum follows the
    // layout.
    setMinimumSize(QSize(kMinimumOuterWidth, kMinimumOuterHeight) - frame);
    setMinimumWidth(std::max(minimumWidth(), layout()->minimumSize().width()));
}

void TMainForm::LinkPages()
{
    connect(m_pctlMain, &QTabWidget::currentChanged, this, [this] {
        // pctlMainChange
        if (m_switchingPages) {
            return;
        }
        ShowPage(m_pctlInfo, m_pctlMain->currentWidget() == m_dirPage
                                 ? static_cast<QWidget*>(m_conditionPage)
                                 : m_infoPage);
    });
    connect(m_pctlInfo, &QTabWidget::currentChanged, this, [this] {
        // pctlInfoChange
        if (m_switchingPages) {
            return;
        }
        ShowPage(m_pctlMain, m_pctlInfo->currentWidget() == m_conditionPage
                                 ? static_cast<QWidget*>(m_dirPage)
                                 : m_registrationPage);
    });
}

void TMainForm::ShowPage(QTabWidget* pages, QWidget* page)
{
    m_switchingPages = true;
    pages->setCurrentWidget(page);
    m_switchingPages = false;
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
        // Entered from an event pass inside the run: only the question, and
        // its answer for the run to find at its next look.
        const int answer = m_formCancel->Ask();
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
        return;
    }
    if (m_state != State::Idle) {
        return; // a scan is under way; its end enables the button again
    }
    if (!m_archiverLoaded && m_commands->cbComp->isChecked()) {
        bool loaded = false;
        container::BindArchiver(&loaded);
        if (loaded) {
            m_archiverLoaded = true;
        } else {
            m_commands->cbComp->setChecked(false);
            if (MessageBox::Show(this,
                                 QStringLiteral("UNLHA32.DLLがロードできません\n"
                                                "圧縮なしで処理を続けますか?"),
                                 QStringLiteral("DLL Load Error"), QMessageBox::Warning,
                                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
                return;
            }
        }
    }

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
    {
        const RunEnd end{*this};
        const container::FileJobResult result = container::RunFileJob(*m_jobHost, report);
        if (const auto message = container::MessageForResult(result)) {
            MessageBox::Show(this, ToQString(message->text), ToQString(message->caption),
                             QMessageBox::Warning, QMessageBox::Ok,
                             ToQString(report.cause.Describe()));
        }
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
    m_statusPanels[0]->setFixedWidth(std::max(0, frameGeometry().width() - kStatusPanel1Reserve));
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
