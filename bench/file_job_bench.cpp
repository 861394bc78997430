// file_job_bench: what a run costs beyond the cipher work. RunFileJob
// encrypts and decrypts 1,000 files of 4 KiB and one file of 256 MiB; the
// raw speed of the cascade (engine::Cascade::Transform over a buffer in
// memory) is measured in the same run with the same parameters, and the
// report gives the overhead per file and the ratios for the large file.
//
// Usage: file_job_bench [work directory] [repetitions]
// The work directory (default: a new one under $TMPDIR or /tmp) should be on
// the disk whose cost is wanted: every output is synced.
#include "container/job/FileJob.h"
#include "container/job/JobHost.h"
#include "container/job/JobSettings.h"
#include "container/registration/FileList.h"
#include "engine/Cascade.h"
#include "engine/KeyMaterial.h"
#include "engine/StreamProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

constexpr size_t kSmallFiles = 1000;
constexpr size_t kSmallSize = 4096;
constexpr size_t kLargeSize = size_t(256) << 20;

// The window, reduced to what a benchmark run needs: rows and settings.
class BenchHost final : public container::JobHost
{
public:
    void Register(const fs::path& path)
    {
        if (!list.RegisterFile(path, list.Count())) {
            std::fprintf(stderr, "cannot register %s\n", path.c_str());
            std::exit(1);
        }
    }

    container::JobSettings Settings() const override { return settings; }
    container::FileList& List() override { return list; }
    void SetStatusText(std::string_view) override {}
    int ShowMessage(std::string_view text, std::string_view, container::MessageIcon,
                    container::MessageButtons) override
    {
        std::fprintf(stderr, "message: %.*s\n", int(text.size()), text.data());
        return container::mrOk;
    }
    std::optional<std::string> AskOutputName(const std::string&) override { return std::nullopt; }
    void SetCurrentJob(engine::CipherJob*) override {}
    void SetProgress(int) override {}
    void ProcessEvents() override {}

    container::JobSettings settings;
    container::FileList list;
};

struct Config
{
    const char* label;
    bool feal, des, idea;
    int chain; // RadioChain index
};

const Config kConfigs[] = {
    {"FEAL-16 ECB", true, false, false, 0},
    {"FEAL-16+DES+IDEA CBC", true, true, true, 1},
};

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

container::JobSettings SettingsFor(const Config& c)
{
    container::JobSettings s;
    s.EditKeyText = "benchmark key";
    s.CBFeal = c.feal;
    s.CBDes = c.des;
    s.CBIdea = c.idea;
    s.ComboBoxFeal = 2;
    s.RadioChain = tessaro::container::ChainChoice(c.chain);
    return s;
}

// Seconds that Cascade::Transform takes over `bytes` bytes in the stream's
// chunks of 20480 bytes, one buffer reused.
double RawSeconds(const Config& c, int direction, size_t bytes)
{
    engine::CipherJob job;
    job.Direction = direction;
    job.ChainMode = c.chain + 1;
    job.UseFeal = c.feal;
    job.UseDes = c.des;
    job.UseIdea = c.idea;
    job.FealRounds = 16;
    (void)engine::MakeKeyMaterial(engine::KeyInputMethod::NormalText, "benchmark key", "", job.Key);
    const engine::Cascade cascade(job);
    std::vector<uint8_t> buffer(engine::kChunkSize);
    std::mt19937 rng(1);
    for (auto& b : buffer) {
        b = uint8_t(rng());
    }
    uint8_t chain[8] = {};
    const double start = Now();
    for (size_t done = 0; done < bytes; done += engine::kChunkSize) {
        const size_t n = std::min(engine::kChunkSize, bytes - done);
        cascade.Transform(buffer.data(), (n + 7) / 8, chain);
    }
    return Now() - start;
}

void WriteRandomFile(const fs::path& path, size_t size, uint32_t variant)
{
    std::mt19937_64 rng(variant);
    std::vector<uint64_t> block(1 << 16);
    std::ofstream out(path, std::ios::binary);
    for (size_t written = 0; written < size;) {
        for (auto& w : block) {
            w = rng();
        }
        const size_t n = std::min(size - written, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
        written += n;
    }
}

// One run over every file of `dir` with the given extension (or, with an
// empty one, over all files not ending in ".QAV"); seconds taken by
// RunFileJob alone.
double TimedRun(const container::JobSettings& settings, const fs::path& dir, bool containers)
{
    BenchHost host;
    host.settings = settings;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if ((entry.path().extension() == ".QAV") == containers) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        host.Register(f);
    }
    const double start = Now();
    container::JobReport report;
    const int result = container::ExitStatusOf(container::RunFileJob(host, report));
    const double seconds = Now() - start;
    if (result != container::ExitStatusOf(container::FileJobResult::Done) ||
        host.list.Count() != 0) {
        std::fprintf(stderr, "run ended with %d, %d rows left\n", result, host.list.Count());
        std::exit(1);
    }
    return seconds;
}

void RemoveAll(const fs::path& dir, bool containers)
{
    for (const auto& entry : fs::directory_iterator(dir)) {
        if ((entry.path().extension() == ".QAV") == containers) {
            fs::remove(entry.path());
        }
    }
    // Pending writeback and discards of the removed files are not to land
    // in the next timed run.
    ::sync();
}

// The least a safely written output costs on this disk, per file: create a
// file, write `size` bytes, close, sync, rename into place; then remove them
// all (untimed).
double SyncFloorSeconds(const fs::path& dir, size_t files, size_t size)
{
    const std::vector<char> data(size, 'x');
    const fs::path floor = dir / "floor";
    fs::create_directories(floor);
    const double start = Now();
    for (size_t i = 0; i < files; ++i) {
        const std::string temp = (floor / ("t" + std::to_string(i))).native();
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, data.data(), data.size()) != ssize_t(data.size())) {
            std::perror("floor");
            std::exit(1);
        }
        ::close(fd);
        fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        ::fsync(fd);
        ::close(fd);
        ::rename(temp.c_str(), (floor / ("f" + std::to_string(i))).c_str());
    }
    const double seconds = Now() - start;
    fs::remove_all(floor);
    ::sync();
    return seconds;
}

// Copying `source` to a new file in the stream's chunks, then syncing and
// renaming it: the file work of a run without the cipher.
double CopySeconds(const fs::path& source)
{
    const fs::path temp = source.parent_path() / ".copy", target = source.parent_path() / "copy";
    std::vector<char> buffer(engine::kChunkSize);
    const double start = Now();
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ssize_t n;
    while ((n = ::read(in, buffer.data(), buffer.size())) > 0) {
        if (::write(out, buffer.data(), size_t(n)) != n) {
            std::perror("copy");
            std::exit(1);
        }
    }
    ::fsync(out);
    ::close(out);
    ::close(in);
    ::rename(temp.c_str(), target.c_str());
    const double seconds = Now() - start;
    fs::remove(target);
    ::sync();
    return seconds;
}

struct Timings
{
    double encrypt = 1e30, decrypt = 1e30;
};

// Encrypts every plain file of `dir`, then (sources gone) decrypts the
// containers back; best of `repetitions`. With `removal` the run deletes the
// sources itself (after reading each container back).
Timings RoundTrips(const container::JobSettings& base, const fs::path& dir, int repetitions,
                   bool removal)
{
    Timings t;
    for (int i = 0; i < repetitions; ++i) {
        container::JobSettings enc = base;
        enc.RadioSelED = tessaro::container::ExecuteMode::Encrypt;
        enc.RadioDelete =
            removal ? container::RemovalChoice::Delete : container::RemovalChoice::Keep;
        t.encrypt = std::min(t.encrypt, TimedRun(enc, dir, false));
        if (!removal) {
            RemoveAll(dir, false);
        }
        container::JobSettings dec = base;
        dec.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
        dec.RadioDelete =
            removal ? container::RemovalChoice::Delete : container::RemovalChoice::Keep;
        t.decrypt = std::min(t.decrypt, TimedRun(dec, dir, true));
        if (!removal) {
            RemoveAll(dir, true);
        }
    }
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    fs::path work;
    if (argc > 1 && argv[1][0] != '\0') {
        work = fs::path(argv[1]) / "tessaro-file-job-bench";
        fs::create_directories(work);
    } else {
        std::string pattern = (fs::temp_directory_path() / "tessaro-file-job-bench-XXXXXX");
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        work = pattern;
    }
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const fs::path small = work / "small", large = work / "large";
    fs::create_directories(small);
    fs::create_directories(large);
    for (size_t i = 0; i < kSmallFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04zu.bin", i);
        WriteRandomFile(small / name, kSmallSize, uint32_t(i));
    }
    WriteRandomFile(large / "big.bin", kLargeSize, 12345);
    ::sync();
    std::printf("work directory %s, best of %d\n\n", work.c_str(), repetitions);

    for (const Config& c : kConfigs) {
        const container::JobSettings settings = SettingsFor(c);
        std::printf("== %s ==\n", c.label);
        double rawSmall[2], rawLarge[2];
        for (int d = 0; d < 2; ++d) {
            rawSmall[d] = rawLarge[d] = 1e30;
            for (int i = 0; i < repetitions; ++i) {
                rawSmall[d] = std::min(rawSmall[d], RawSeconds(c, d, kSmallFiles * kSmallSize));
                rawLarge[d] = std::min(rawLarge[d], RawSeconds(c, d, kLargeSize));
            }
        }
        const double mib = double(kLargeSize) / (1 << 20);
        std::printf("raw cascade: encrypt %.1f MiB/s, decrypt %.1f MiB/s\n", mib / rawLarge[0],
                    mib / rawLarge[1]);

        double floorSmall = 1e30;
        for (int i = 0; i < repetitions; ++i) {
            floorSmall = std::min(floorSmall, SyncFloorSeconds(work, kSmallFiles, kSmallSize));
        }
        std::printf("write, sync and rename alone: %.3f ms per 4 KiB file\n",
                    floorSmall / kSmallFiles * 1e3);
        for (const bool removal : {false, true}) {
            const Timings t = RoundTrips(settings, small, repetitions, removal);
            std::printf("%zu files of 4 KiB%s:\n", kSmallFiles,
                        removal ? ", source removal (read-back check)" : "");
            const char* names[2] = {"encrypt", "decrypt"};
            const double run[2] = {t.encrypt, t.decrypt};
            for (int d = 0; d < 2; ++d) {
                const double perFile = run[d] / kSmallFiles * 1e3;
                const double rawPerFile = rawSmall[d] / kSmallFiles * 1e3;
                const double floorPerFile = floorSmall / kSmallFiles * 1e3;
                std::printf("  %s: %.3f ms per file, cascade %.4f ms, overhead %.3f ms per file "
                            "(%.3f ms beyond write+sync+rename)\n",
                            names[d], perFile, rawPerFile, perFile - rawPerFile,
                            perFile - rawPerFile - floorPerFile);
            }
        }
        {
            const Timings t = RoundTrips(settings, large, repetitions, false);
            double copy = 1e30;
            for (int i = 0; i < repetitions; ++i) {
                copy = std::min(copy, CopySeconds(large / "big.bin"));
            }
            std::printf("one file of 256 MiB, no removal (copy+sync without cipher %.2f s):\n",
                        copy);
            // The disk work and the cipher work overlap: a run takes at least
            // the longer of the two, and 1.000 on the last figure is a run
            // that takes no more.
            const char* names[2] = {"encrypt", "decrypt"};
            const double run[2] = {t.encrypt, t.decrypt};
            for (int d = 0; d < 2; ++d) {
                std::printf("  %s: %.2f s (%.1f MiB/s), cascade %.2f s, run/cascade %.3f, "
                            "run/max(cascade, copy+sync) %.3f\n",
                            names[d], run[d], mib / run[d], rawLarge[d], run[d] / rawLarge[d],
                            run[d] / std::max(rawLarge[d], copy));
            }
        }
        std::printf("\n");
    }
    if (argc <= 1 || argv[1][0] == '\0') {
        fs::remove_all(work);
    }
    return 0;
}
