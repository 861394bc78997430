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
#include "Fonts.h"
#include "FormCancel.h"
#include "FormSameFN.h"
#include "FormSelODir.h"
#include "KeyPage.h"
#include "PassDlg.h"
#include "RegistrationBatch.h"
#include "SelConditionPage.h"
#include "SpeedButtonIcons.h"
#include "Text.h"
#include "WindowJobHost.h"
#include "WindowSettings.h"
#include "WrappingTabBar.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

// The build of the main window: its dialogs, menus, speed bar, pages, action
// panel and status bar, the links between them, and the parts that serve a
// registration, a run and the kept settings.
namespace tessaro::ui {
namespace {

constexpr int kActionPanelWidth = 251;
constexpr int kInfoBandHeight = 262;

// The Open dialog's filter: all files, containers, compressed files. The
// patterns behind the shown texts also take the lower-case extensions that a
// Linux file system keeps apart.
const QString kOpenFilter = QStringLiteral("すべてのﾌｧｲﾙ (*.*) (*);;QAVﾌｧｲﾙ (*.QAV) (*.QAV *.qav);;"
                                           "圧縮ﾌｧｲﾙ (*.LZH *.ZIP) (*.LZH *.ZIP *.lzh *.zip)");

} // namespace

QStringList TMainForm::ChooseFiles(const QString& initialDirectory)
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDlgFile"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(kOpenFilter);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setOption(QFileDialog::ReadOnly, false);
    UseJapaneseFileColumns(dialog);
    dialog.setDirectory(initialDirectory);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

void TMainForm::CreateDialogs()
{
    // The dialogs, hidden until a handler shows one.
    m_formSameFN = new TFormSameFN(this);
    m_passDlg = new TPassDlg(this);
    m_aboutBox = new TAboutBox(this);
    m_dlgSetting = new TDlgSetting(this);
    m_formCancel = new TFormCancel(this);
    m_formSelODir = new TFormSelODir(this);
}

void TMainForm::CreateCentral()
{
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
}

void TMainForm::CreateHosts()
{
    m_registration = std::make_unique<RegistrationBatch>(
        m_list, RegistrationBatch::Window{
                    this, m_statusPanels[1], [this](bool scanning) { SetScanning(scanning); },
                    [this] { ActivityEnded(); },
                    [this](const QStringList& links) {
                        m_linksNotFollowed = links;
                        m_linkNotice->setText(
                            QStringLiteral("たどらなかったリンク %1件").arg(links.size()));
                        m_linkNotice->setVisible(!links.isEmpty());
                    }});
    m_jobHost = std::make_unique<WindowJobHost>(
        JobHostParts{this, &m_list, m_statusPanels[1], m_formSameFN, m_commands, m_algorithmPage,
                     m_keyPage, m_etcPage, m_dlgSetting});
}

void TMainForm::ConnectHandlers()
{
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
                // The path of the file registered last; the row itself is
                // shown once its batch is done.
                m_registrationPage->MemoPath()->setText(ToQString(m_list.Row(last).FullPath()));
                m_registeredLast = last;
                AppIdle();
            });
    connect(m_model.get(), &QAbstractItemModel::rowsRemoved, this, [this] {
        m_registeredLast = -1;
        AppIdle();
    });
    connect(m_registrationPage, &FileRegistrationPage::SelectAllPressed, this, [this] {
        // Locked with the menu item during a scan or a run.
        if (m_editAll->isEnabled()) {
            EditAllClick();
        }
    });
    ApplyFilter();
}

void TMainForm::CreateSettings()
{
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
    bar->setFixedHeight(Scaled(26));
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
        button->setGeometry(Scaled(QRect(b.left, 2, 22, 22)));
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
    m_actionPanel = panel;
    panel->setObjectName(QStringLiteral("ActionPanel"));
    panel->setFixedWidth(Scaled(kActionPanelWidth));

    m_pctlInfo = new QTabWidget(panel);
    m_pctlInfo->setObjectName(QStringLiteral("pctlInfo"));
    // The band is 262 pixels high where the window has the room; in a
    // window too short for all three bands at their heights (a window
    // manager's taller menus, a larger font) it gives way down to what its
    // page needs, so that the bands below never overlap it.
    m_pctlInfo->setMaximumHeight(Scaled(kInfoBandHeight));
    m_conditionPage = new SelConditionPage(m_pctlInfo);
    m_infoPage = new FileInfoPage(m_pctlInfo);
    m_pctlInfo->addTab(m_conditionPage, QStringLiteral("選択条件"));
    m_pctlInfo->addTab(m_infoPage, QStringLiteral("ﾌｧｲﾙ情報"));
    m_pctlInfo->setCurrentWidget(m_infoPage);

    auto* comment = new QLabel(QStringLiteral("ｺﾒﾝﾄ"), panel);
    comment->setEnabled(false);
    auto* mmComment = new QLineEdit(panel);
    m_mmComment = mmComment;
    mmComment->setObjectName(QStringLiteral("mmComment"));
    mmComment->setAccessibleName(QStringLiteral("ｺﾒﾝﾄ"));
    comment->setBuddy(mmComment);
    mmComment->setFixedHeight(mmComment->fontMetrics().height() + 4);
    FollowPalette();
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

void TMainForm::FollowPalette()
{
    // The comment memo in the theme's button face, whichever theme is on;
    // only its base is its own.
    QPalette own;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        own.setColor(group, QPalette::Base, palette().color(group, QPalette::Button));
    }
    m_mmComment->setPalette(own);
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
    // The links to directories the last registration did not follow: a
    // count at the right, the list on a click.
    m_linkNotice = new QToolButton(this);
    m_linkNotice->setObjectName(QStringLiteral("LinkNotice"));
    m_linkNotice->setAutoRaise(true);
    m_linkNotice->setFocusPolicy(Qt::TabFocus); // a keyboard user opens the list too
    SetHint(m_linkNotice,
            QStringLiteral("リンク|たどらなかったディレクトリへのリンクの一覧を表示します"), true);
    m_linkNotice->hide();
    connect(m_linkNotice, &QToolButton::clicked, this, [this] { ShowLinksNotFollowed(); });
    statusBar()->addPermanentWidget(m_linkNotice);
}

void TMainForm::SetSmallestSize(QSize frame)
{
    // The action panel stays whole at the smallest size: where the pages
    // and the list cannot give way down to 380 × 470, or the bands of the
    // action panel need more height (a larger font, a style's larger
    // controls), the minimum follows the layout, so that no label is
    // squeezed below its text.
    setMinimumSize(Scaled(QSize(kMinimumOuterWidth, kMinimumOuterHeight)) - frame);
    setMinimumSize(minimumSize().expandedTo(layout()->minimumSize()));
    if (isVisible()) {
        // The window's layout does not always count the status bar's full
        // height: the action panel's own need decides, with what the window
        // puts round the panel now.
        const int around = height() - m_actionPanel->height();
        setMinimumHeight(
            std::max(minimumHeight(), around + m_actionPanel->minimumSizeHint().height()));
    }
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

} // namespace tessaro::ui
