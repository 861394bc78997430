/*
 * Puts a proxy model in front of the file dialog's own list, so that size, type and date cells are
 * written as the view asks for them. Other roles and columns go through to the base class
 * unchanged.
 */
#include "FileDialogTexts.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace tessaro::ui {
namespace {

class JapaneseColumns final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid()) {
            return QIdentityProxyModel::data(index, role);
        }
        // QFileSystemModel answers only for its own indexes, so the proxy's index is mapped back
        // first.
        const QModelIndex source = mapToSource(index);
        const QLocale japanese(QLocale::Japanese, QLocale::Japan);
        switch (index.column()) {
        case 1:
            if (files->isDir(source)) {
                return QString();
            }
            // Below 1024 the count is written out: 1023 gives "1023 バイト", while 1024 goes on to
            // formattedDataSize.
            if (const qint64 size = files->size(source); size < 1024) {
                return QStringLiteral("%1 バイト").arg(size);
            }
            return japanese.formattedDataSize(files->size(source));
        case 2:
            if (files->isDir(source)) {
                return QStringLiteral("フォルダー");
            }
            break;
        case 3:
            return japanese.toString(files->lastModified(source),
                                     QStringLiteral("yyyy/MM/dd HH:mm"));
        default:
            break;
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

void UseJapaneseFileColumns(QFileDialog& dialog)
{
    // A platform's native dialog would not use the proxy model, so Qt's own dialog is chosen
    // first.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The dialog is the proxy's parent and deletes it.
    dialog.setProxyModel(new JapaneseColumns(&dialog));
}

} // namespace tessaro::ui
