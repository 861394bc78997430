// ui_register_bench: registering a whole tree through the window (model and
// view attached, the status text advancing) with 10,000 and 100,000 files.
// Prints the time of each, their ratio (linear growth gives 10), and the
// longest time the window went without a repaint during each scan: a timer
// asks for a repaint of the status panel every 10 ms, as an uncovered or
// moved window would, and the gaps between the paints that follow are
// measured.
#include "PaintGaps.h"
#include "container/Registration.h"
#include "ui/FileRegistrationPage.h"
#include "ui/MainForm.h"
#include "ui/TessaroApplication.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A tree of `count` files of 16 bytes, 100 to a directory.
std::filesystem::path MakeTree(const std::filesystem::path& base, int count)
{
    const auto root = base / ("tree-" + std::to_string(count));
    for (int i = 0; i < count; ++i) {
        const auto dir = root / ("d" + std::to_string(i / 100));
        if (i % 100 == 0) {
            std::filesystem::create_directories(dir);
        }
        std::ofstream(dir / ("file-" + std::to_string(i) + ".txt")) << "0123456789abcde";
    }
    return root;
}

// Registers `tree` through a new window; the seconds it took and the longest
// gap between paints.
std::pair<double, qint64> ThroughTheWindow(const std::filesystem::path& tree, int& rows)
{
    tessaro::ui::TMainForm window;
    window.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    PaintGaps gaps(clock);
    QLabel* panel = window.StatusPanel(1);
    panel->installEventFilter(&gaps);
    QTimer ask;
    QObject::connect(&ask, &QTimer::timeout, panel, [panel] { panel->update(); });
    ask.start(10);
    gaps.Start();
    window.RegisterPaths({QString::fromStdString(tree.string())}, true);
    QApplication::processEvents();
    rows = window.List().Count();
    return {double(clock.elapsed()) / 1000.0, PaintGaps::Longest(gaps.Stop())};
}

// The same registration into a bare list, without window: the peer.
double WithoutWindow(const std::filesystem::path& tree)
{
    QElapsedTimer clock;
    clock.start();
    tessaro::container::FileList list;
    tessaro::container::SilentRegistrationHost host;
    tessaro::container::RegisterPath(list, tree, true, host);
    return double(clock.elapsed()) / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tessaro::ui::TessaroApplication app(argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "ui-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        return 1;
    }
    const std::filesystem::path base = pattern;
    constexpr int kRuns = 3;
    const int counts[2] = {10000, 100000};
    double window[2] = {1e9, 1e9}, bare[2] = {1e9, 1e9};
    for (int k = 0; k < 2; ++k) {
        const auto tree = MakeTree(base, counts[k]);
        qint64 longest = 0;
        int rows = 0;
        // Best of a few runs each, alternating, so that load changing on a
        // shared machine touches both alike.
        for (int run = 0; run < kRuns; ++run) {
            bare[k] = std::min(bare[k], WithoutWindow(tree));
            const auto [seconds, gap] = ThroughTheWindow(tree, rows);
            window[k] = std::min(window[k], seconds);
            longest = std::max(longest, gap);
        }
        std::printf("%6d files: window %.2f s (%d rows), bare list %.2f s, window / bare %.2f, "
                    "longest time without a repaint %lld ms\n",
                    counts[k], window[k], rows, bare[k], window[k] / bare[k], longest);
    }
    std::printf("100,000 / 10,000: window %.2f, bare list %.2f (linear: 10; limit 12)\n",
                window[1] / window[0], bare[1] / bare[0]);
    std::filesystem::remove_all(base);
    return 0;
}
