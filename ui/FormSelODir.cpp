/*
 * Lets the user walk the directory tree and pick an output directory, with a list for the path and
 * a box for the volume. Both the list entries and the volume box lead to Open, the one place that
 * sets m_directory and refills the list; it reads the directory first, so a failed read leaves the
 * old state whole. A successful Open also records the directory under its volume in m_lastOnVolume
 * and has SelectDrive bring the box into line. Each showing refills the volumes and reads the
 * directory again.
 */
#include "FormSelODir.h"

#include "Fonts.h"
#include "TessaroApplication.h"

#include "platform/ErrorText.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

namespace tessaro::ui {
namespace {

constexpr int kItemHeight = 16;
constexpr int kLevelIndent = 8; // pixels per level of the list
constexpr int kPathRole = Qt::UserRole;
constexpr int kDepthRole = Qt::UserRole + 1;

// Entries 16 pixels high, indented by their depth below the volume's root.
class DirectoryItemDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(size.width() + index.data(kDepthRole).toInt() * kLevelIndent);
        size.setHeight(kItemHeight);
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented(option);
        // Only the left edge moves, so the entry gets narrower instead of running past the right
        // side: depth 3 starts 3 * 8 = 24 pixels in.
        indented.rect.setLeft(option.rect.left() + index.data(kDepthRole).toInt() * kLevelIndent);
        QStyledItemDelegate::paint(painter, indented, index);
    }
};

// The root of the volume that holds `directory`.
QString VolumeRoot(const QString& directory)
{
    const QStorageInfo volume(directory);
    const QString root = volume.isValid() ? volume.rootPath() : QString();
    if (root.isEmpty()) {
        return QDir::rootPath();
    }
    // The slash keeps a sibling from matching: with the root "/mnt/a", "/mnt/ab" does not start
    // with "/mnt/a/".
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    // A directory reached through a link can lie on a volume whose root is no prefix of its path:
    // "/home/u/link" leading to "/mnt/usb" gives "/". Open cuts the root off the front of the
    // path, so the result must be a prefix of it.
    return directory == root || directory.startsWith(prefix) ? root : QDir::rootPath();
}

// The subdirectories of `directory`, by name: links to directories among
// them (they are followed when opened), hidden ones only with `hidden`; or
// the reason it cannot be read.
std::optional<QStringList> Subdirectories(const QString& directory, bool hidden, QString& failure)
{
    const QByteArray native = QFile::encodeName(directory);
    DIR* dir = ::opendir(native.constData());
    if (!dir) {
        // errno has to be read before another call can change it. The caller tells nullopt, a
        // failed open, from an empty list, a directory without subdirectories.
        failure = QString::fromStdString(platform::ErrorText(errno));
        return std::nullopt;
    }
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || (name[0] == '.' && !hidden)) {
            continue;
        }
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems give no type, and for a link the type says nothing about its target.
        // The flags of 0 make fstatat follow links, so a link to a directory counts and a dangling
        // one, for which the call fails, is left out.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            isDirectory =
                ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDirectory) {
            names.append(QFile::decodeName(entry->d_name));
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

} // namespace

TFormSelODir::TFormSelODir(QWidget* parent)
    : ModalDialog(QStringLiteral("TFormSelODir"), QStringLiteral("ディレクトリの選択"),
                  QSize(321, 198), Placement::Stored, parent)
{
    DirLBSelOut = new QListWidget(this);
    DirLBSelOut->setObjectName(QStringLiteral("DirLBSelOut"));
    DirLBSelOut->setAccessibleName(QStringLiteral("ディレクトリ"));
    DirLBSelOut->setItemDelegate(new DirectoryItemDelegate(DirLBSelOut));
    DirLBSelOut->setIconSize(QSize(16, 16));
    DirLBSelOut->setUniformItemSizes(true);
    DirLBSelOut->setGeometry(Scaled(QRect(8, 8, 185, 145)));
    DriveCBSelOut = new QComboBox(this);
    DriveCBSelOut->setObjectName(QStringLiteral("DriveCBSelOut"));
    DriveCBSelOut->setAccessibleName(QStringLiteral("ドライブ"));
    DriveCBSelOut->setGeometry(Scaled(QRect(8, 163, 185, 24)));

    BitBtn2 = new QPushButton(QApplication::style()->standardIcon(QStyle::SP_DialogCancelButton),
                              QStringLiteral("ｷｬﾝｾﾙ"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(Scaled(QRect(216, 122, 89, 27)));
    SetModalResult(BitBtn2, mrCancel);
    SetCancelButton(BitBtn2);
    BitBtn1 = new QPushButton(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton),
                              QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn1->setGeometry(Scaled(QRect(216, 160, 89, 27)));
    SetModalResult(BitBtn1, mrOk);
    setTabOrder(DirLBSelOut, DriveCBSelOut);
    setTabOrder(DriveCBSelOut, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    connect(DirLBSelOut, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { DirLBSelOutChange(item); });
    connect(DriveCBSelOut, &QComboBox::activated, this,
            [this](int index) { DriveCBSelOutChange(index); });

    FillDrives();
    if (!SetDirectory(QDir::currentPath())) {
        SetDirectory(QDir::rootPath());
    }
}

std::optional<QString> TFormSelODir::ChooseDirectory()
{
    if (ShowModal() != mrOk) {
        return std::nullopt;
    }
    // An entry that is only highlighted does not count: m_directory follows opened directories
    // alone.
    return m_directory;
}

bool TFormSelODir::SetDirectory(const QString& directory)
{
    return !Open(directory).has_value();
}

SettingRows TFormSelODir::Rows()
{
    return {// A volume is stored by its root path, there being no drive letters.
            // A volume that is not mounted now leaves the dialog where it is.
            StringRow(
                "FormSelODir_Drive", [this] { return DriveCBSelOut->currentData().toString(); },
                [this](const QString& root) {
                    // The last test keeps a list that is already on this volume from being sent up
                    // to its root.
                    if (!root.isEmpty() && DriveCBSelOut->findData(root) >= 0 &&
                        DriveCBSelOut->currentData().toString() != root) {
                        SetDirectory(root);
                    }
                }),
            // An empty directory, or one that has gone, leaves the list where it is.
            StringRow(
                "FormSelODir_Dir", [this] { return m_directory; },
                [this](const QString& directory) {
                    if (!directory.isEmpty()) {
                        (void)SetDirectory(directory);
                    }
                }),
            DialogRow("FormSelODir_Left", *this, false), DialogRow("FormSelODir_Top", *this, true)};
}

void TFormSelODir::DirLBSelOutChange(QListWidgetItem* item)
{
    if (item) {
        // The path is taken out of the item before the call, because Open clears the list and so
        // deletes the item; it must not be used afterwards.
        OpenOrReport(item->data(kPathRole).toString());
    }
}

void TFormSelODir::DriveCBSelOutChange(int index)
{
    const QString root = DriveCBSelOut->itemData(index).toString();
    if (root.isEmpty()) {
        return;
    }
    const QString last = m_lastOnVolume.value(root);
    // A remembered directory that can no longer be read is passed over in silence; only a failure
    // to open the root is shown to the user.
    if (last.isEmpty() || !SetDirectory(last)) {
        OpenOrReport(root);
    }
    SelectDrive(); // back to the list's volume when the chosen one failed
}

void TFormSelODir::showEvent(QShowEvent* event)
{
    ModalDialog::showEvent(event);
    // Volumes come and go, and so do directories: show what is there now,
    // going up from a directory that has gone.
    FillDrives();
    // A failed SetDirectory leaves m_directory alone, so the climb needs its own variable: with
    // "/a/b" gone, "/a/b/c" leads to "/a/b" and then "/a".
    QString directory = m_directory;
    while (!SetDirectory(directory) && directory != QDir::rootPath()) {
        directory = QFileInfo(directory).absolutePath();
    }
    DirLBSelOut->setFocus();
}

std::optional<QString> TFormSelODir::Open(const QString& directory)
{
    // A relative path is taken from the process's working directory. ".." is resolved as text,
    // without following links: "/a/x/../b" becomes "/a/b".
    const QString path = QDir::cleanPath(QDir(directory).absolutePath());
    QString failure;
    // m_showHidden is looked at only here, so SetShowHidden takes effect the next time a directory
    // is opened or the dialog is shown.
    const std::optional<QStringList> subdirectories = Subdirectories(path, m_showHidden, failure);
    if (!subdirectories) {
        return failure;
    }
    m_directory = path;
    const QString root = VolumeRoot(path);
    m_lastOnVolume.insert(root, path);

    DirLBSelOut->clear();
    const QIcon open = QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = QApplication::style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto add = [this](const QIcon& icon, const QString& text, const QString& target, int depth) {
        auto* item = new QListWidgetItem(icon, text, DirLBSelOut);
        item->setData(kPathRole, target);
        item->setData(kDepthRole, depth);
        item->setToolTip(target);
    };
    // The path from the volume's root down to the directory...
    add(open, root, root, 0);
    QString ancestor = root;
    int depth = 1;
    // For "/mnt/usb/a/b" on the volume "/mnt/usb" this is "/a/b": the rows are "/mnt/usb" at depth
    // 0, "a" at 1 and "b" at 2, and the subdirectories follow at 3.
    const QString below = path.mid(root.size());
    for (const QString& part : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // The root "/" ends in a slash already; adding another would give "//home".
        ancestor = ancestor.endsWith(QLatin1Char('/')) ? ancestor + part
                                                       : ancestor + QLatin1Char('/') + part;
        add(open, part, ancestor, depth++);
    }
    // Done before the subdirectories are added, while the last row is still the opened directory
    // itself.
    DirLBSelOut->setCurrentRow(DirLBSelOut->count() - 1);
    // ...then its subdirectories.
    const QDir dir(path);
    for (const QString& name : *subdirectories) {
        add(closed, name, dir.filePath(name), depth);
    }
    SelectDrive();
    return std::nullopt;
}

void TFormSelODir::OpenOrReport(const QString& directory)
{
    if (const std::optional<QString> failure = Open(directory)) {
        // Both texts go in with one call to arg, so a "%2" inside the directory's name is not
        // taken for the place of the reason.
        TessaroApplication::ShowError(
            QStringLiteral("ディレクトリ \"%1\" を開けません: %2").arg(directory, *failure));
    }
}

void TFormSelODir::FillDrives()
{
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath())) {
            roots.append(volume.rootPath());
        }
    }
    // VolumeRoot falls back to this root, so the box offers it even when the system does not
    // report it.
    if (!roots.contains(QDir::rootPath())) {
        roots.append(QDir::rootPath());
    }
    roots.sort();
    DriveCBSelOut->clear();
    const QIcon drive = QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const QString& root : roots) {
        DriveCBSelOut->addItem(drive, root, root);
    }
    SelectDrive();
}

void TFormSelODir::SelectDrive()
{
    if (m_directory.isEmpty()) {
        return;
    }
    const QString root = VolumeRoot(m_directory);
    int index = DriveCBSelOut->findData(root);
    // The volume may have been mounted since the box was filled. It goes at the end, out of sorted
    // order, until the next FillDrives.
    if (index < 0) {
        DriveCBSelOut->addItem(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon), root,
                               root);
        index = DriveCBSelOut->count() - 1;
    }
    // This does not emit activated, which comes only from a user's choice, so DriveCBSelOutChange
    // is not called from here.
    DriveCBSelOut->setCurrentIndex(index);
}

} // namespace tessaro::ui
