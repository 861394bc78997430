// ui_run_bench: one large file encrypted by a run from the window (Execute
// pressed, the window its host) next to tessaro-cli encrypting the same file
// with the same settings, in alternating rounds so that load on a shared
// machine weighs on both alike. Prints the median time of each, their ratio,
// and the longest time the window went without a repaint during its runs: a
// timer asks for a repaint of the status panel every 10 ms, as an uncovered
// or moved window would, and the gaps between the paints that follow are
// measured.
//
// Usage: ui_run_bench [--size MIB] [--rounds N] [--cli PATH] [--dir DIR]
#include "PaintGaps.h"
#include "ui/CommandPanel.h"
#include "ui/EtcPage.h"
#include "ui/KeyPage.h"
#include "ui/MainForm.h"
#include "ui/TessaroApplication.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kKey = "bench key";

// Encrypts `source` into `out` from a new window; the seconds it took. The
// gaps between repaints are added to `gaps`.
double ThroughTheWindow(const fs::path& source, const fs::path& out, std::vector<qint64>& gaps)
{
    tessaro::ui::TMainForm window;
    window.show();
    window.List().RegisterFile(source, 0);
    window.KeyPageWidget().EditKeyText->setText(QString::fromLatin1(kKey));
    window.EtcPageWidget().RadioDirIn->click();
    window.EtcPageWidget().EditOutDir->setText(QString::fromStdString(out.string()));
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    PaintGaps paints(clock);
    QLabel* panel = window.StatusPanel(1);
    panel->installEventFilter(&paints);
    QTimer ask;
    QObject::connect(&ask, &QTimer::timeout, panel, [panel] { panel->update(); });
    ask.start(10);
    paints.Start();
    window.Commands().ButtonExecute->click();
    const double seconds = double(clock.elapsed()) / 1000.0;
    const auto runGaps = paints.Stop();
    gaps.insert(gaps.end(), runGaps.begin(), runGaps.end());
    if (window.List().Count() != 0) {
        std::fprintf(stderr, "the window's run left the file listed\n");
        std::exit(1);
    }
    return seconds;
}

// The same with tessaro-cli as a child process: the peer.
double ThroughTheCli(const QString& cli, const fs::path& source, const fs::path& out)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(cli, {"encrypt", "--key-stdin", "--out", QString::fromStdString(out.string()),
                        QString::fromStdString(source.string())});
    process.write(QByteArray(kKey) + '\n');
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "tessaro-cli failed: %s\n",
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    return double(clock.elapsed()) / 1000.0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tessaro::ui::TessaroApplication app(argc, argv);
    long sizeMiB = 1024;
    int rounds = 3;
    QString cli = QStringLiteral(TESSARO_CLI);
    fs::path base = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--size")) {
            sizeMiB = std::atol(argv[i + 1]);
        } else if (!std::strcmp(argv[i], "--rounds")) {
            rounds = std::atoi(argv[i + 1]);
        } else if (!std::strcmp(argv[i], "--cli")) {
            cli = QString::fromLocal8Bit(argv[i + 1]);
        } else if (!std::strcmp(argv[i], "--dir")) {
            base = argv[i + 1];
        }
    }
    std::string pattern = (base / "ui-run-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path source = dir / "large.bin";
    {
        std::mt19937_64 rng(1);
        std::vector<uint64_t> block((1 << 20) / 8);
        std::ofstream file(source, std::ios::binary);
        for (long m = 0; m < sizeMiB; ++m) {
            for (auto& word : block) {
                word = rng();
            }
            file.write(reinterpret_cast<const char*>(block.data()), std::streamsize(1 << 20));
        }
    }
    const fs::path out = dir / "out";
    fs::create_directory(out);
    std::vector<double> window, peer;
    std::vector<qint64> gaps;
    for (int round = 0; round < rounds; ++round) {
        peer.push_back(ThroughTheCli(cli, source, out));
        fs::remove(out / "large.QAV");
        window.push_back(ThroughTheWindow(source, out, gaps));
        fs::remove(out / "large.QAV");
    }
    std::sort(gaps.begin(), gaps.end());
    const double w = Median(window), c = Median(peer);
    std::printf("%ld MiB, %d rounds: window %.2f s (%.0f MiB/s), tessaro-cli %.2f s (%.0f MiB/s), "
                "window / tessaro-cli %.3f\n",
                sizeMiB, rounds, w, double(sizeMiB) / w, c, double(sizeMiB) / c, w / c);
    if (!gaps.empty()) {
        std::printf("repaints during the window's runs: %zu, gap median %lld ms, 99th percentile "
                    "%lld ms, longest %lld ms\n",
                    gaps.size(), gaps[gaps.size() / 2], gaps[gaps.size() * 99 / 100], gaps.back());
    }
    fs::remove_all(dir);
    return 0;
}
