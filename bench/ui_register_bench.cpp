// ui_register_bench: registering a whole tree through the window (model and
// view attached, the status text advancing) with 10,000 and 100,000 files,
// next to the bare list and to `find -printf '%s %T@ %p\n'` over the same
// tree in the same run (a directory walk that reads every file's status).
// Prints the time of each, the ratios, the growth from 10,000 to 100,000
// (linear growth gives 10), and the longest time the window went without a
// repaint during each scan: a timer asks for a repaint of the status panel
// every 10 ms, as an uncovered or moved window would, and the gaps between
// the paints that follow are measured. On the 100,000 rows it then times
// select all, clear all and deleting every row, with the same gap measure.
//
// Options:
//   --size N      bytes in each file (default 15: every file is opened to read
//                 its type; 0 gives the empty files no file is opened for)
//   --base DIR    make the trees under DIR and keep them, or take the trees
//                 made there before, so that two builds can be measured on
//                 the very same trees (default: a new temporary directory,
//                 removed at the end)
//   --runs N      best of N runs of each (default 3)
//   --per-dir N   files in each directory (default 100)
//   --bare-only   only the bare list on the 100,000 files, N runs, for a
//                 profiler
#include "PaintGaps.h"
#include "container/registration/Registration.h"
#include "ui/FileRegistrationPage.h"
#include "ui/MainForm.h"
#include "ui/TessaroApplication.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A tree of `count` files of `size` bytes, `perDir` to a directory; a tree
// made before under the same name is taken as it is.
std::filesystem::path MakeTree(const std::filesystem::path& base, int count, int size, int perDir)
{
    std::string name = "tree-" + std::to_string(count) + "-" + std::to_string(size);
    if (perDir != 100) {
        name += "-" + std::to_string(perDir);
    }
    const auto root = base / name;
    // Beside the tree, not in it: the marker would be registered and walked.
    const auto done = base / (name + ".complete");
    if (std::filesystem::exists(done)) {
        return root;
    }
    const std::string content(size_t(size), 'x');
    for (int i = 0; i < count; ++i) {
        const auto dir = root / ("d" + std::to_string(i / perDir));
        if (i % perDir == 0) {
            std::filesystem::create_directories(dir);
        }
        std::ofstream(dir / ("file-" + std::to_string(i) + ".txt")) << content;
    }
    std::ofstream(done).flush();
    return root;
}

// The whole-list commands on a registered list: seconds of each and the
// longest gap between paints over the three.
struct ListCommands
{
    double selectAll = 0, clearAll = 0, deleteAll = 0;
    qint64 longestGap = 0;
};

// Registers `tree` through a new window; the seconds it took and the longest
// gap between paints. With `commands`, then times select all, clear all and
// deleting every row.
std::pair<double, qint64> ThroughTheWindow(const std::filesystem::path& tree, int& rows,
                                           ListCommands* commands = nullptr)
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
    const std::pair<double, qint64> result{double(clock.elapsed()) / 1000.0,
                                           PaintGaps::Longest(gaps.Stop())};
    if (commands) {
        // Each command, then the paints it asked for.
        auto timed = [&](auto command) {
            QElapsedTimer one;
            one.start();
            command();
            QApplication::processEvents();
            return double(one.nsecsElapsed()) / 1e9;
        };
        gaps.Start();
        commands->selectAll = timed([&] { window.EditAllClick(); });
        commands->clearAll = timed([&] { window.EditAllClick(); });
        window.EditAllClick();
        QApplication::processEvents();
        commands->deleteAll = timed([&] { window.EditDeleteClick(); });
        commands->longestGap = PaintGaps::Longest(gaps.Stop());
    }
    return result;
}

// The peer: `find` printing every file's size, time and path.
double Find(const std::filesystem::path& tree)
{
    const std::string command = "find '" + tree.string() + "' -printf '%s %T@ %p\\n' > /dev/null";
    QElapsedTimer clock;
    clock.start();
    if (std::system(command.c_str()) != 0) {
        return 0;
    }
    return double(clock.elapsed()) / 1000.0;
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
    int size = 15, kRuns = 3, perDir = 100;
    bool bareOnly = false;
    std::filesystem::path base;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc) {
            size = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--per-dir" && i + 1 < argc) {
            perDir = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--runs" && i + 1 < argc) {
            kRuns = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--base" && i + 1 < argc) {
            base = argv[++i];
        } else if (arg == "--bare-only") {
            bareOnly = true;
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--size BYTES] [--per-dir N] [--base DIR] [--runs N] [--bare-only]\n",
                argv[0]);
            return 2;
        }
    }
    const bool keep = !base.empty();
    if (!keep) {
        std::string pattern = (std::filesystem::temp_directory_path() / "ui-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            return 1;
        }
        base = pattern;
    }
    if (bareOnly) {
        const auto tree = MakeTree(base, 100000, size, perDir);
        for (int run = 0; run < kRuns; ++run) {
            std::printf("bare list %.2f s\n", WithoutWindow(tree));
        }
        if (!keep) {
            std::filesystem::remove_all(base);
        }
        return 0;
    }
    std::printf("files of %d bytes, %d to a directory\n", size, perDir);
    const int counts[2] = {10000, 100000};
    double window[2] = {1e9, 1e9}, bare[2] = {1e9, 1e9}, find[2] = {1e9, 1e9};
    ListCommands commands;
    for (int k = 0; k < 2; ++k) {
        const auto tree = MakeTree(base, counts[k], size, perDir);
        qint64 longest = 0;
        int rows = 0;
        // Best of a few runs each, alternating, so that load changing on a
        // shared machine touches both alike.
        for (int run = 0; run < kRuns; ++run) {
            find[k] = std::min(find[k], Find(tree));
            bare[k] = std::min(bare[k], WithoutWindow(tree));
            const bool last = k == 1 && run == kRuns - 1;
            const auto [seconds, gap] = ThroughTheWindow(tree, rows, last ? &commands : nullptr);
            window[k] = std::min(window[k], seconds);
            longest = std::max(longest, gap);
        }
        std::printf("%6d files: find %.2f s, bare list %.2f s, window %.2f s (%d rows); "
                    "bare / find %.2f, window / find %.2f, window / bare %.2f; "
                    "longest time without a repaint %lld ms\n",
                    counts[k], find[k], bare[k], window[k], rows, bare[k] / find[k],
                    window[k] / find[k], window[k] / bare[k], longest);
    }
    std::printf("100,000 rows: select all %.3f s, clear all %.3f s, delete all %.3f s, "
                "longest time without a repaint %lld ms\n",
                commands.selectAll, commands.clearAll, commands.deleteAll, commands.longestGap);
    std::printf("100,000 / 10,000: window %.2f, bare list %.2f (linear: 10; limit 12)\n",
                window[1] / window[0], bare[1] / bare[0]);
    if (!keep) {
        std::filesystem::remove_all(base);
    }
    return 0;
}
