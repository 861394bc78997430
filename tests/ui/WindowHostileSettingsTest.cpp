// The window's settings file as hostile input, and the window's frame at its
// limits: what is in the file's place, how large and deep it is, frames far
// larger than any screen or at the edge of the int range. The window must
// come up, say what it found, and never save what the next start would
// refuse or choke on.
#include "UiTestSupport.h"
#include "tests/common/TempDir.h"

#include "platform/Registry.h"
#include "ui/DlgSetting.h"
#include "ui/FormSameFN.h"
#include "ui/FormSelODir.h"
#include "ui/MainForm.h"
#include "ui/PassDlg.h"
#include "ui/WindowSettings.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>

using tessaro::platform::Registry;
using tessaro::ui::kSettingsKey;
using tessaro::ui::MessageBox;
using tessaro::ui::TMainForm;
namespace fs = std::filesystem;

namespace {

struct AnsweredBoxes : tessaro::test::MessageBoxGuard
{
    AnsweredBoxes()
    {
        for (int i = 0; i < 4; ++i) {
            MessageBox::AnswerNext(QMessageBox::Ok);
        }
    }
};

fs::path RegistryFile()
{
    const char* file = std::getenv("TESSARO_REGISTRY");
    return file ? fs::path(file) : fs::path();
}

void WriteText(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

const std::string kHead = "Windows Registry Editor Version 5.00\n\n";

struct HostileFile
{
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* told; // a part of the box shown at start
};

const HostileFile kHostileFiles[] = {
    {"Fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
     "通常のファイルではありません"},
    {"Directory", [](const fs::path& f) { fs::create_directories(f); }, "ディレクトリです"},
    // One key 512 deep with names of 1,000 bytes: longer than a key name may
    // be. Written back whole, it once became 130 MB.
    {"DeepWithLongNames",
     [](const fs::path& f) {
         std::string path = "[HKEY_CURRENT_USER";
         for (int i = 0; i < 512; ++i) {
             path += "\\" + std::string(997, 'n') + std::to_string(100 + i % 900);
         }
         WriteText(f, kHead + path + "]\n\"v\"=dword:00000001\n");
     },
     "壊れています"},
    // Valid values, megabytes of them: not a settings file of this program.
    {"Huge",
     [](const fs::path& f) {
         std::string text = kHead + "[HKEY_CURRENT_USER\\Software\\HarrowbyWorks\\Tessaro]\n";
         for (int i = 0; text.size() < (3u << 20); ++i) {
             text += "\"v" + std::to_string(i) + "\"=dword:00000001\n";
         }
         WriteText(f, text);
     },
     "壊れています"},
};

class WindowHostileSettingsFile : public ::testing::TestWithParam<HostileFile>
{
};

TEST_P(WindowHostileSettingsFile, TheWindowComesUpAndSaysSoAtStart)
{
    const HostileFile& c = GetParam();
    AnsweredBoxes boxes;
    const fs::path file = RegistryFile();
    ASSERT_FALSE(file.empty());
    c.make(file);
    {
        TMainForm w;
        w.show();
        ASSERT_FALSE(MessageBox::Recorded().empty()) << "nothing said at start";
        const auto& box = MessageBox::Recorded()[0];
        EXPECT_TRUE(box.text.contains(QString::fromUtf8(c.told))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QString::fromStdString(file.string())))
            << box.text.toStdString();
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_TRUE(w.isVisible());
    }
    struct stat st;
    if (std::string(c.name) == "Fifo") {
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left in its place";
        fs::remove(file);
    } else if (std::string(c.name) == "Directory") {
        fs::remove(file);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, WindowHostileSettingsFile, ::testing::ValuesIn(kHostileFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Shows a window with default controls and closes it, then changes the
// stored frame.
void StoreFrame(std::optional<int32_t> top, std::optional<int32_t> left,
                std::optional<int32_t> width, std::optional<int32_t> height)
{
    {
        TMainForm w;
        w.show();
        ASSERT_TRUE(w.close());
    }
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false).ok());
    const std::pair<const char*, std::optional<int32_t>> values[] = {{"WindowsTop", top},
                                                                     {"WindowsLeft", left},
                                                                     {"WindowsWidth", width},
                                                                     {"WindowsHeight", height}};
    for (const auto& [name, value] : values) {
        if (value) {
            ASSERT_TRUE(reg.WriteInteger(name, *value).ok());
        }
    }
}

int32_t Stored(const char* name)
{
    Registry reg;
    EXPECT_TRUE(reg.OpenKey(kSettingsKey, false).ok());
    return reg.ReadInteger(name).value_or(-1);
}

QRect Available()
{
    QRect area;
    for (const QScreen* screen : QGuiApplication::screens()) {
        area = area.united(screen->availableGeometry());
    }
    return area;
}

TEST(WindowFrame, AFrameLargerThanTheScreenIsClampedAndNeverSavedSo)
{
    AnsweredBoxes boxes;
    StoreFrame(0, 0, 100000, 100000);
    const QRect area = Available();
    ASSERT_FALSE(area.isEmpty());
    {
        TMainForm w;
        w.show();
        EXPECT_LE(w.frameGeometry().width(), area.width());
        EXPECT_LE(w.frameGeometry().height(), area.height());
        // Even a window made larger by hand is saved no larger than the screen.
        w.resize(area.width() * 3, area.height() * 3);
        ASSERT_TRUE(w.close());
    }
    EXPECT_LE(Stored("WindowsWidth"), area.width());
    EXPECT_LE(Stored("WindowsHeight"), area.height());
    EXPECT_TRUE(MessageBox::Recorded().empty());
}

struct EdgeCase
{
    const char* name;
    int32_t top;
    int32_t left;
};

// Positions whose right or bottom edge does not fit an int: the check that
// keeps the window within reach must not wrap round onto the screen.
TEST(WindowFrame, AFrameAtTheEdgeOfTheIntRangeComesBackWithinReach)
{
    const EdgeCase cases[] = {
        {"TopMostNegativeLeftMostPositive", int32_t(0x80000000), 0x7fffffff},
        {"BothMostPositive", 0x7fffffff, 0x7fffffff},
        {"BothMostNegative", int32_t(0x80000000), int32_t(0x80000000)},
        {"JustBelowTheRightEdge", 0, 0x7fffffff - 100},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnsweredBoxes boxes;
        fs::remove(RegistryFile());
        StoreFrame(c.top, c.left, 640, 480);
        TMainForm w;
        w.show();
        EXPECT_TRUE(Available().intersects(w.frameGeometry()))
            << w.frameGeometry().x() << "," << w.frameGeometry().y();
    }
}

TEST(WindowFrame, TheOuterFrameComesBackWhereItWasLeft)
{
    AnsweredBoxes boxes;
    QRect left;
    {
        TMainForm w;
        w.show();
        w.move(37, 41);
        w.resize(700, 520);
        left = w.frameGeometry();
        ASSERT_TRUE(w.close());
    }
    EXPECT_EQ(Stored("WindowsLeft"), left.x());
    EXPECT_EQ(Stored("WindowsTop"), left.y());
    EXPECT_EQ(Stored("WindowsWidth"), left.width());
    EXPECT_EQ(Stored("WindowsHeight"), left.height());
    for (int start = 0; start < 3; ++start) {
        TMainForm w;
        w.show();
        EXPECT_EQ(w.frameGeometry(), left) << "start " << start;
        ASSERT_TRUE(w.close());
    }
}

// A frame stored partly or wholly off the screens (another screen layout,
// another scale) comes back wholly on one, at its size where that fits; the
// same for a dialog's stored corner.
TEST(WindowFrame, AFrameNotWhollyOnAScreenIsMovedWhollyOntoOne)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GE(screen.width(), 640);
    ASSERT_GE(screen.height(), 480);
    struct Case
    {
        const char* name;
        int32_t top, left, width, height;
        QSize size; // expected
    };
    const Case cases[] = {
        {"PartlyOffTheRightAndBottom", screen.bottom() - 100, screen.right() - 150, 640, 480,
         QSize(640, 480)},
        {"PartlyOffTheTopLeft", screen.top() - 300, screen.left() - 500, 640, 480, QSize(640, 480)},
        {"OffEveryScreen", -20000, 30000, 600, 480, QSize(600, 480)},
        {"TallerThanTheScreen", 10, 10, 500, screen.height() + 400, QSize(500, screen.height())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnsweredBoxes boxes;
        fs::remove(RegistryFile());
        StoreFrame(c.top, c.left, c.width, c.height);
        {
            Registry reg;
            ASSERT_TRUE(reg.OpenKey(kSettingsKey, false).ok());
            ASSERT_TRUE(reg.WriteInteger("DlgSetting_Left", screen.right() - 20).ok());
            ASSERT_TRUE(reg.WriteInteger("DlgSetttin_Top", screen.bottom() - 20).ok());
        }
        TMainForm w;
        w.show();
        EXPECT_EQ(w.frameGeometry().size(), c.size);
        EXPECT_TRUE(screen.contains(w.frameGeometry()))
            << w.frameGeometry().x() << "," << w.frameGeometry().y();
        w.DlgSetting().show();
        EXPECT_TRUE(screen.contains(w.DlgSetting().frameGeometry()))
            << w.DlgSetting().frameGeometry().x() << "," << w.DlgSetting().frameGeometry().y();
        w.DlgSetting().hide();
        EXPECT_TRUE(MessageBox::Recorded().empty());
    }
}

// A dialog whose corner was never stored opens over the main window, not in
// a corner of the screen far from it; its corner is saved as the place it
// opens at, so the next start opens it there again.
TEST(WindowFrame, ADialogNeverPlacedOpensOverTheWindow)
{
    AnsweredBoxes boxes;
    std::map<std::string, QPoint> corners;
    {
        TMainForm w;
        w.show();
        w.move(120, 70);
        const QPoint centre = w.frameGeometry().center();
        tessaro::ui::ModalDialog* dialogs[] = {&w.PassDlg(), &w.FormSameFN(), &w.DlgSetting(),
                                               &w.FormSelODir()};
        for (tessaro::ui::ModalDialog* dialog : dialogs) {
            SCOPED_TRACE(dialog->objectName().toStdString());
            dialog->show();
            const QRect frame = dialog->frameGeometry();
            EXPECT_LE((frame.center() - centre).manhattanLength(), 2)
                << frame.center().x() << "," << frame.center().y();
            corners[dialog->objectName().toStdString()] = frame.topLeft();
            dialog->hide();
        }
        // The one never shown in a run saves where it would have opened.
        ASSERT_TRUE(w.close());
    }
    EXPECT_EQ(QPoint(Stored("DlgSetting_Left"), Stored("DlgSetttin_Top")), corners["TDlgSetting"]);
    {
        TMainForm w;
        w.show();
        w.DlgSetting().show();
        EXPECT_EQ(w.DlgSetting().frameGeometry().topLeft(), corners["TDlgSetting"]);
        w.DlgSetting().hide();
    }
    // Never shown at all: the stored corner is still over the window.
    fs::remove(RegistryFile());
    {
        TMainForm w;
        w.show();
        w.move(200, 90);
        const QMargins margins = w.windowHandle()->frameMargins();
        const QPoint centre = w.frameGeometry().center();
        ASSERT_TRUE(w.close());
        const QRect frame(QPoint(Stored("PassDlg_Left"), Stored("PassDlg_Top")),
                          w.PassDlg().size().grownBy(margins));
        EXPECT_LE((frame.center() - centre).manhattanLength(), 2);
    }
}

} // namespace
