// Names that are not UTF-8 are still names of files: the command line and a
// drop register them by their bytes, as a scan of their directory does.
#include "UiTestSupport.h"
#include "tests/common/TempDir.h"

#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

using tessaro::test::TempDir;
using tessaro::ui::MessageBox;
using tessaro::ui::TMainForm;

namespace {

std::vector<std::string> RowPaths(TMainForm& w)
{
    std::vector<std::string> paths;
    for (int i = 0; i < w.List().Count(); ++i) {
        paths.push_back(w.List().Row(i).FullPath());
    }
    return paths;
}

const std::string kLatin1Name = "bad\xFF\xFE.txt"; // not UTF-8
const std::string kShiftJisName = "\x8C\xAE.txt";  // "鍵" in Shift_JIS

TEST(PathBytes, TheCommandLineRegistersNamesThatAreNotUtf8)
{
    tessaro::test::MessageBoxGuard boxes;
    TempDir dir;
    const auto first = dir.Write(kLatin1Name, {1});
    dir.Write(kShiftJisName, {2});
    TMainForm w(
        TMainForm::CommandLine{{kLatin1Name, (dir / kShiftJisName).string()}, dir.path().string()});
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(MessageBox::Recorded().empty()) << MessageBox::Recorded()[0].text.toStdString();
    EXPECT_EQ(RowPaths(w),
              (std::vector<std::string>{first.string(), (dir / kShiftJisName).string()}));
}

TEST(PathBytes, ADropKeepsTheBytesOfItsPaths)
{
    tessaro::test::MessageBoxGuard boxes;
    TempDir dir;
    const auto file = dir.Write(kLatin1Name, {1});
    TMainForm w;
    w.show();
    // As a file manager sends it: the path percent-encoded byte by byte.
    const QByteArray encoded = QByteArray(file.c_str()).toPercentEncoding("/");
    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file://" + encoded)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    QApplication::processEvents();
    EXPECT_TRUE(MessageBox::Recorded().empty()) << MessageBox::Recorded()[0].text.toStdString();
    EXPECT_EQ(RowPaths(w), std::vector<std::string>{file.string()});
}

} // namespace
