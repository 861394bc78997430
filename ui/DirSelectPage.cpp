/*
 * Lists a directory through name masks and attribute filters, and shows it beside a tree for
 * moving to another one. Moves from the volume box or the tree go through SetDirectory, which
 * stores the path and then refills the tree and the file list. Both fill methods work from
 * m_directory and m_filter, so these must be set before either runs. The pane width is a separate
 * concern: m_paneWidth holds the wanted value, and ApplyPaneWidth reads the splitter's real size
 * back into it only once the page has been shown.
 */
#include "DirSelectPage.h"

#include "AppHints.h"
#include "Fonts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStorageInfo>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace tessaro::ui {
namespace {

constexpr int kTreeIndent = 2; // blanks per level in the directory tree

// Turns one wildcard mask into an expression for a whole name, without regard to case. The mask
// "read.*" becomes two alternatives, one for "read.*" and one for the stem "read", so "read.txt"
// and "READ" match but "reader" does not. For "*.*" the stem is "*".
QRegularExpression MaskExpression(const QString& mask)
{
    QString pattern = QRegularExpression::wildcardToRegularExpression(
        mask, QRegularExpression::UnanchoredWildcardConversion);
    // A mask ending in ".*" also takes a name without any extension.
    if (mask.endsWith(QStringLiteral(".*"))) {
        const QString stem = QRegularExpression::wildcardToRegularExpression(
            mask.chopped(2), QRegularExpression::UnanchoredWildcardConversion);
        // The two-argument arg() replaces both markers in one pass, so a "%2" inside a mask is not
        // taken for a marker.
        pattern = QStringLiteral("(?:%1)|(?:%2)").arg(pattern, stem);
    }
    // Anchoring wraps the whole alternation; without it a mask would also match in the middle of a
    // longer name.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::CaseInsensitiveOption);
}

} // namespace

// Blanks around a mask and empty parts are dropped: " *.txt ; ;*.cpp" gives "*.txt" and "*.cpp". A
// text without any mask gives an empty list, with which ListEntries finds nothing.
QStringList SplitMasks(const QString& text)
{
    QStringList masks;
    for (const QString& part : text.split(QLatin1Char(';'))) {
        if (const QString mask = part.trimmed(); !mask.isEmpty()) {
            masks.append(mask);
        }
    }
    return masks;
}

QStringList ListEntries(const QString& directory, const EntryFilter& filter)
{
    // Compiled once here, before the loop, as each entry may be tried against every mask.
    std::vector<QRegularExpression> masks;
    for (const QString& mask : filter.masks) {
        masks.push_back(MaskExpression(mask));
    }
    const auto matches = [&](const QString& name) {
        return std::any_of(masks.begin(), masks.end(),
                           [&](const QRegularExpression& m) { return m.match(name).hasMatch(); });
    };
    QStringList directories, files;
    const QByteArray native = QFile::encodeName(directory);
    DIR* dir = ::opendir(native.constData());
    // A directory that cannot be opened gives the same empty list as one without matching entries.
    if (!dir) {
        return {};
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // Built from the entry's raw bytes, because a name that does not decode cleanly would not
        // survive the way through QString and back.
        const QByteArray path = native + "/" + entry->d_name;
        struct stat st;
        // stat() follows links, so a link to a directory counts as a directory. A dangling link
        // fails there and is then described by lstat() as the link itself, which makes it a system
        // entry below. An entry that fails both calls is left out.
        if (::stat(path.constData(), &st) != 0 && ::lstat(path.constData(), &st) != 0) {
            continue;
        }
        // "." and ".." begin with a dot but do not count as hidden, so filter.hidden has no say
        // over them.
        const bool hidden = name.startsWith(QLatin1Char('.')) && name != QStringLiteral(".") &&
                            name != QStringLiteral("..");
        if (S_ISDIR(st.st_mode)) {
            // Masks apply to directories too: with "*.txt" alone, a directory "docs" is not listed
            // even when filter.directories is set. The match is made on the bare name, before the
            // brackets are added.
            if (filter.directories && (!hidden || filter.hidden) && matches(name)) {
                directories.append(QStringLiteral("[%1]").arg(name));
            }
            continue;
        }
        const bool system = !S_ISREG(st.st_mode);
        if ((hidden && !filter.hidden) || (system && !filter.system) || !matches(name)) {
            continue;
        }
        files.append(name);
    }
    ::closedir(dir);
    // Sorted apart, so that directories stay ahead of files whatever their names.
    directories.sort();
    files.sort();
    return directories + files;
}

DirSelectPage::DirSelectPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SheetDirSel"));

    spltDirSel = new QSplitter(Qt::Horizontal, this);
    spltDirSel->setObjectName(QStringLiteral("spltDirSel"));
    spltDirSel->setHandleWidth(3);
    spltDirSel->setChildrenCollapsible(false);

    auto* left = new QWidget(spltDirSel);
    left->setObjectName(QStringLiteral("pnlSelDir"));
    dcbSelDrive = new QComboBox(left);
    dcbSelDrive->setObjectName(QStringLiteral("dcbSelDrive"));
    dcbSelDrive->setAccessibleName(QStringLiteral("ドライブ"));
    dcbSelDrive->setFixedHeight(Scaled(24));
    dlbSelDir = new QListWidget(left);
    dlbSelDir->setObjectName(QStringLiteral("dlbSelDir"));
    dlbSelDir->setAccessibleName(QStringLiteral("ディレクトリ"));
    gbDirSel = new QGroupBox(QStringLiteral("ディレクトリ"), left);
    gbDirSel->setObjectName(QStringLiteral("gbDirSel"));
    bbtnSelDir = new QPushButton(QStringLiteral("一括登録"), gbDirSel);
    bbtnSelDir->setObjectName(QStringLiteral("bbtnSelDir"));
    SetHint(
        bbtnSelDir,
        QStringLiteral(
            "すべて登録|開いているディレクトリ以下のファイルをサブディレクトリも含めて登録します"),
        true);
    auto* groupLayout = new QVBoxLayout(gbDirSel);
    groupLayout->setContentsMargins(6, 2, 6, 4);
    groupLayout->addWidget(bbtnSelDir);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(2);
    leftLayout->addWidget(dcbSelDrive);
    leftLayout->addWidget(dlbSelDir, 1);
    leftLayout->addWidget(gbDirSel);

    flbSelFile = new QListWidget(spltDirSel);
    flbSelFile->setObjectName(QStringLiteral("flbSelFile"));
    flbSelFile->setAccessibleName(QStringLiteral("ﾌｧｲﾙ"));
    flbSelFile->setSelectionMode(QAbstractItemView::ExtendedSelection);
    flbSelFile->setIconSize(QSize(16, 16));
    dlbSelDir->setIconSize(QSize(16, 16));

    spltDirSel->addWidget(left);
    spltDirSel->addWidget(flbSelFile);
    spltDirSel->setStretchFactor(1, 1);
    spltDirSel->setSizes({161, 300});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(spltDirSel);

    // Qt sends activated() for a user's choice only, not for setCurrentIndex(), so SetDirectory
    // can move the box without being called again from here.
    connect(dcbSelDrive, &QComboBox::activated, this, [this](int index) {
        // dcbSelDriveChange: the tree moves to the chosen volume.
        SetDirectory(dcbSelDrive->itemData(index).toString());
    });
    connect(dlbSelDir, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // dlbSelDirChange: an opened entry becomes the current directory.
        SetDirectory(item->data(Qt::UserRole).toString());
    });
    // There is only one handle, so its position is the width of the left pane.
    connect(spltDirSel, &QSplitter::splitterMoved, this, [this](int position) {
        m_paneWidth = position;
        spltDirSelMoved();
    });

    // The volumes come first, as SetDirectory looks for the matching one in the box.
    FillDrives();
    SetDirectory(QDir::currentPath());
    spltDirSelMoved();
}

// A path that is no directory changes nothing, and the page stays where it was. Otherwise the path
// is made absolute and cleaned, so "/home/a/../b" is kept as "/home/b"; FillTree relies on this
// when it splits the path into levels.
void DirSelectPage::SetDirectory(const QString& directory)
{
    const QString clean = QDir::cleanPath(QDir(directory).absolutePath());
    if (!QFileInfo(clean).isDir()) {
        return;
    }
    m_directory = clean;
    const QString root = QStorageInfo(clean).rootPath();
    const int drive = dcbSelDrive->findData(root);
    // If the volume is not in the box, findData() gives -1 and the box keeps its present choice.
    if (drive >= 0) {
        dcbSelDrive->setCurrentIndex(drive);
    }
    FillTree();
    FillFiles();
}

void DirSelectPage::SetFilter(const EntryFilter& filter)
{
    // Compared before m_filter is overwritten. Of the filter's fields the tree uses only hidden,
    // so a change of masks refills just the file list.
    const bool treeChanges = filter.hidden != m_filter.hidden;
    m_filter = filter;
    if (treeChanges) {
        FillTree();
    }
    FillFiles();
}

// Goes through the rows in order, since selectedItems() promises no order. Directories come back
// with their brackets, as "[name]".
QStringList DirSelectPage::SelectedEntries() const
{
    QStringList entries;
    for (int i = 0; i < flbSelFile->count(); ++i) {
        if (flbSelFile->item(i)->isSelected()) {
            entries.append(flbSelFile->item(i)->text());
        }
    }
    return entries;
}

void DirSelectPage::FillDrives()
{
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // A path on which several volumes are mounted gets one row.
        if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath())) {
            roots.append(volume.rootPath());
        }
    }
    roots.sort();
    dcbSelDrive->clear();
    for (const QString& root : roots) {
        dcbSelDrive->addItem(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon), root,
                             root);
    }
}

// The tree is a flat list whose levels are shown by leading blanks; the full path of each row is
// kept in Qt::UserRole. For "/home/u" the rows are "/", "home" after 2 blanks, "u" after 4, and
// the subdirectories of "u" after 6.
void DirSelectPage::FillTree()
{
    dlbSelDir->clear();
    const QIcon open = QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = QApplication::style()->standardIcon(QStyle::SP_DirClosedIcon);
    // The current directory with each of its ancestors, from the root down.
    QStringList parts = m_directory.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = QStringLiteral("/");
    auto* rootItem = new QListWidgetItem(open, path, dlbSelDir);
    rootItem->setData(Qt::UserRole, path);
    int depth = 1;
    for (const QString& part : parts) {
        // The root already ends in "/", so a second one is added only from the next level on.
        path = path.endsWith(QLatin1Char('/')) ? path + part : path + QLatin1Char('/') + part;
        auto* item = new QListWidgetItem(
            open, QString(depth * kTreeIndent, QLatin1Char(' ')) + part, dlbSelDir);
        item->setData(Qt::UserRole, path);
        ++depth;
    }
    // Done before the subdirectories are added, while the last row is still the current directory.
    dlbSelDir->setCurrentRow(dlbSelDir->count() - 1);
    // Then its subdirectories.
    QDir dir(m_directory);
    // Links to directories are listed too (a scan never follows them; opening
    // one does); hidden directories when "Hidden" is ticked.
    const QDir::Filters filters =
        QDir::Dirs | QDir::NoDotAndDotDot | (m_filter.hidden ? QDir::Hidden : QDir::Filters());
    const QStringList subdirectories = dir.entryList(filters, QDir::Name);
    for (const QString& name : subdirectories) {
        auto* item = new QListWidgetItem(
            closed, QString(depth * kTreeIndent, QLatin1Char(' ')) + name, dlbSelDir);
        item->setData(Qt::UserRole, dir.filePath(name));
    }
}

void DirSelectPage::FillFiles()
{
    flbSelFile->clear();
    const QIcon file = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    const QIcon folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    for (const QString& entry : ListEntries(m_directory, m_filter)) {
        const bool isDirectory = entry.startsWith(QLatin1Char('[')) && entry.endsWith(']');
        // The item adds itself to the list, which owns it and deletes it on clear(), so no pointer
        // is kept.
        new QListWidgetItem(isDirectory ? folder : file, entry, flbSelFile);
    }
}

void DirSelectPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    spltDirSelMoved();
}

void DirSelectPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_laidOut) {
        // The first layout: the splitter would share out its width by the
        // proportions it was given before it had one.
        m_laidOut = true;
        // m_laidOut is already set here, so the width the splitter really grants is read back.
        ApplyPaneWidth();
    }
}

void DirSelectPage::SetPaneWidth(int width)
{
    m_paneWidth = std::max(width, 0);
    ApplyPaneWidth();
}

// With 461 to share and m_paneWidth 161, the file list gets 300. A width above the total still
// leaves it 1, and the splitter then fits both to its real size. Before the first show,
// m_paneWidth keeps the wanted value for showEvent to apply.
void DirSelectPage::ApplyPaneWidth()
{
    const QList<int> sizes = spltDirSel->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    spltDirSel->setSizes({m_paneWidth, std::max(total - m_paneWidth, 1)});
    if (m_laidOut) {
        // What the splitter could give (its panes have minimum widths).
        m_paneWidth = spltDirSel->sizes().value(0);
    }
    spltDirSelMoved();
}

void DirSelectPage::spltDirSelMoved()
{
    // The drive box takes the width of the directory tree: both fill the
    // pane's column, so laying the pane out again is all it takes (a fixed
    // width copied from the tree would be stale before the first layout).
    if (QLayout* column = dlbSelDir->parentWidget()->layout()) {
        column->activate();
    }
}

// Only the registration button is locked; the volume box, the tree and the file list can still be
// used.
void DirSelectPage::SetLocked(bool locked)
{
    bbtnSelDir->setEnabled(!locked);
}

SettingRows DirSelectPage::Rows()
{
    // The callbacks hold this page's pointer, so the rows must not be used after the page is gone.
    // The width may be set before the page is first shown.
    return {IntegerRow(
        "pnlSelDir_Width", [this] { return PaneWidth(); },
        [this](int32_t width) { SetPaneWidth(width); })};
}

} // namespace tessaro::ui
