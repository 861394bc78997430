// lha_bench: size and speed of the archiver library's lh5 compression next to
// jlha (an LHA archiver in Java, also lh5) and gzip -6, on one corpus in one
// run, and the speed of the library's expansion (through liblhasa).
//
//   lha_bench [--runs N] [--corpus FILE]
//
// Without --corpus the corpus is assembled from files on this machine: C
// headers (text), executables and shared libraries (binaries) and already
// compressed files (.gz, .xz, .jar, .png, ...), about 80 MiB in all, joined
// into one file; its make-up is printed. Each tool runs N times (default 3)
// and its best time counts. Temporary files go under $TMPDIR.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using UnlhaFn = int (*)(void*, const char*, char*, unsigned long);

// One part of the corpus: the directories to search, a test that picks its files, and the number
// of bytes wanted from it.
struct Category
{
    const char* name;
    std::vector<const char*> roots;
    std::function<bool(const fs::path&)> accept;
    uint64_t target;
};

// Compares the last extension only and minds case: "a.tar.gz" counts as ".gz", while "A.GZ" does
// not match.
bool HasExtension(const fs::path& p, std::initializer_list<const char*> extensions)
{
    const std::string ext = p.extension().string();
    return std::any_of(extensions.begin(), extensions.end(),
                       [&ext](const char* e) { return ext == e; });
}

bool IsElf(const fs::path& p)
{
    // Zeroed first, so a file that cannot be opened or is shorter than 4 bytes compares unequal
    // instead of leaving the array undefined.
    char magic[4] = {};
    std::ifstream(p, std::ios::binary).read(magic, 4);
    // The literal is split because a hex escape takes as many hex digits as follow: in one piece,
    // the E of ELF would become part of the escape.
    return std::memcmp(magic,
                       "\x7f"
                       "ELF",
                       4) == 0;
}

// Appends whole files of one kind, in sorted order, up to the target size.
uint64_t AddCategory(const Category& c, std::ofstream& out, size_t& files)
{
    std::vector<fs::path> paths;
    for (const char* root : c.roots) {
        std::error_code ec;
        // The error_code overloads keep a missing or unreadable root from throwing; the walk of
        // that root then ends, and the next root is tried.
        for (auto it = fs::recursive_directory_iterator(
                 root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // is_regular_file follows links, so links need a test of their own, or a file could
            // enter the corpus twice. The accept test comes last because for binaries it opens the
            // file.
            if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->file_size(ec) >= 4096 &&
                c.accept(it->path())) {
                paths.push_back(it->path());
            }
        }
    }
    // Directory order is unspecified; sorting makes the same set of files give the same corpus
    // each time.
    std::sort(paths.begin(), paths.end());
    uint64_t total = 0;
    std::vector<char> buffer;
    for (const fs::path& p : paths) {
        if (total >= c.target) {
            break;
        }
        std::ifstream in(p, std::ios::binary);
        buffer.assign(std::istreambuf_iterator<char>(in), {});
        // Cuts the last file so that the target is met exactly. With a target of 31457280 bytes,
        // 31457000 already written and a file of 5000, only 280 bytes are added.
        const uint64_t n = std::min<uint64_t>(buffer.size(), c.target - total);
        out.write(buffer.data(), static_cast<std::streamsize>(n));
        total += n;
        ++files;
    }
    return total;
}

// Joins the three parts, 36 + 30 + 15 = 81 MiB when enough files are found, and prints what each
// one contributed. A part that falls short is noted and not filled up from another.
fs::path AssembleCorpus(const fs::path& dir)
{
    const std::vector<Category> categories = {
        {"text (C headers)",
         {"/usr/include"},
         [](const fs::path& p) {
             return HasExtension(p, {".h", ".hpp"});
         },
         36u << 20},
        {"binaries (executables, shared libraries)",
         {"/usr/bin", "/usr/lib/x86_64-linux-gnu"},
         [](const fs::path& p) { return IsElf(p); },
         30u << 20},
        {"compressed (.gz .xz .bz2 .zst .jar .zip .png .jpg)",
         {"/usr/share"},
         [](const fs::path& p) {
             return HasExtension(p, {".gz", ".xz", ".bz2", ".zst", ".jar", ".zip", ".png", ".jpg"});
         },
         15u << 20},
    };
    const fs::path corpus = dir / "corpus.bin";
    std::ofstream out(corpus, std::ios::binary);
    std::printf("Corpus, assembled from files on this machine:\n");
    for (const Category& c : categories) {
        size_t files = 0;
        const uint64_t bytes = AddCategory(c, out, files);
        std::printf("  %-52s %6.1f MiB from %zu files%s\n", c.name, bytes / 1048576.0, files,
                    bytes < c.target ? " (fewer than wanted)" : "");
    }
    // The stream closes as this function returns, so its buffered tail is on file before the
    // caller asks for the size.
    return corpus;
}

// Times `run` the given number of times and returns the fastest, the one least disturbed by other
// work on the machine. `ok` ends up true only if every run succeeded, so one failure spoils the
// result for that tool.
double Seconds(const std::function<bool()>& run, int runs, bool& ok)
{
    double best = 1e300;
    ok = true;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        // run() stands on the left so that it is called even after an earlier failure.
        ok = run() && ok;
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Runs a command in `cwd`, its standard output into `stdoutPath` (or
// discarded). True when it exits with 0.
bool Run(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& stdoutPath = {})
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before the chdir below, so a relative output path would refer to the parent's
        // directory. O_TRUNC empties the file left by the previous run.
        const int fd = ::open(stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        // From here on the child leaves only through exec or _exit. _exit does not flush the stdio
        // buffers inherited from the parent, which would otherwise print the pending text twice.
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        // execvp finds the end of the list by this null pointer. The other pointers refer to the
        // strings in argv, which stay alive until the exec.
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code and counts as failed, as does one that could not
    // start the program and left with 127.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The form of std::equal with both ends given also compares lengths, so a file that is merely the
// beginning of the other does not pass.
bool SameContent(const fs::path& a, const fs::path& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(fa), {}, std::istreambuf_iterator<char>(fb),
                      {});
}

// One line of the compression table. Size and time mean something only when `ok` is set.
struct Row
{
    const char* tool;
    uint64_t size;
    double seconds;
    bool ok;
};

} // namespace

// Exits with 2 for wrong usage and with 1 when the library cannot be loaded, the directory cannot
// be made, or the library's own compression or expansion fails.
int main(int argc, char** argv)
{
    int runs = 3;
    fs::path givenCorpus;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            // Text that is not a number gives 0 from atoi and is raised to 1, so Seconds() has at
            // least one run to measure.
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--corpus") == 0 && i + 1 < argc) {
            givenCorpus = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--corpus FILE]\n", argv[0]);
            return 2;
        }
    }

    void* library = ::dlopen(TESSARO_UNLHA_LIBRARY, RTLD_NOW);
    auto unlha = library ? reinterpret_cast<UnlhaFn>(::dlsym(library, "Unlha")) : nullptr;
    if (unlha == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", TESSARO_UNLHA_LIBRARY, ::dlerror());
        return 1;
    }

    std::string pattern = (fs::temp_directory_path() / "lha-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    fs::path corpus;
    if (givenCorpus.empty()) {
        corpus = AssembleCorpus(dir);
    } else {
        // The copy gets the same name as an assembled corpus, because the check after expansion
        // looks for "corpus.bin". The tools also work on the copy and not on the user's file.
        corpus = dir / "corpus.bin";
        fs::copy_file(givenCorpus, corpus);
        std::printf("Corpus: %s\n", givenCorpus.c_str());
    }
    const uint64_t input = fs::file_size(corpus);
    std::printf("  %-52s %6.1f MiB; best of %d run(s) per tool\n\n", "total", input / 1048576.0,
                runs);

    std::vector<Row> rows;
    bool ok = false;
    const fs::path ours = dir / "ours.lzh";
    // Unlha takes its command as one string, so the paths are put in quotes to survive spaces in
    // the temporary directory's name.
    const std::string compressLine = "a -a1d0 -n \"-w" + dir.string() + "/\" \"" + ours.string() +
                                     "\" \"" + corpus.string() + "\"";
    char message[512];
    double t =
        Seconds([&] { return unlha(nullptr, compressLine.c_str(), message, sizeof message) == 0; },
                runs, ok);
    // The size is read only after success, since file_size throws when the archive does not exist.
    // The ratios below rely on the order of these push_back calls.
    rows.push_back({"Unlha (lh5, this project)", ok ? fs::file_size(ours) : 0, t, ok});

    const fs::path jlhaArchive = dir / "jlha.lzh";
    t = Seconds(
        [&] {
            // Removes the archive of the previous run, so that each run creates a new one instead
            // of updating an existing one.
            fs::remove(jlhaArchive);
            // The corpus is given by its bare file name, which resolves because Run() changes into
            // `dir` first.
            return Run({"jlha", "a", jlhaArchive.string(), corpus.filename().string()}, dir);
        },
        runs, ok);
    rows.push_back({"jlha a (lh5, Java)", ok ? fs::file_size(jlhaArchive) : 0, t, ok});

    const fs::path gz = dir / "corpus.gz";
    t = Seconds([&] { return Run({"gzip", "-6", "-c", corpus.string()}, dir, gz); }, runs, ok);
    rows.push_back({"gzip -6", ok ? fs::file_size(gz) : 0, t, ok});

    std::printf("%-28s %14s %9s %10s\n", "compression", "bytes", "of input", "MB/s");
    for (const Row& r : rows) {
        if (!r.ok) {
            std::printf("%-28s   failed (is it installed?)\n", r.tool);
            continue;
        }
        // Speed is counted in input bytes, so tools that compress differently stay comparable. An
        // archive of 50 million bytes from 200 million that took 4 s shows 25.00% and 50.0 MB/s.
        std::printf("%-28s %14llu %8.2f%% %10.1f\n", r.tool,
                    static_cast<unsigned long long>(r.size), 100.0 * r.size / input,
                    input / r.seconds / 1e6);
    }

    // Expansion of our archive by the library (liblhasa decodes).
    const fs::path out = dir / "out";
    const std::string expandLine =
        "e -a1x1 -m1 -n \"" + ours.string() + "\" \"" + out.string() + "/\"";
    const double te = Seconds(
        [&] {
            // Starts each run with an empty directory, so no run meets files expanded by an
            // earlier one.
            fs::remove_all(out);
            fs::create_directory(out);
            return unlha(nullptr, expandLine.c_str(), message, sizeof message) == 0;
        },
        runs, ok);
    // The comparison is made only if every expansion succeeded, and comes after the timing, so
    // reading both files back does not count.
    const bool identical = ok && SameContent(out / "corpus.bin", corpus);
    std::printf("\nexpansion by Unlha (liblhasa): %.1f MB/s of output%s\n", input / te / 1e6,
                identical ? ", byte-identical" : ", FAILED or not identical");

    // Printed only when all three tools succeeded, so no ratio is built on a size of 0.
    if (rows[0].ok && rows[1].ok && rows[2].ok) {
        // Index 0 is Unlha, 1 jlha and 2 gzip, in the order they were added. A size below 1 means
        // a smaller archive than the peer's, a speed above 1 a faster run: 6 s for the peer
        // against 2 s prints 3.00x.
        const Row &u = rows[0], &j = rows[1], &g = rows[2];
        std::printf("\nratios (Unlha / peer)      size     speed\n");
        std::printf("  vs jlha                 %6.3f   %6.2fx\n", double(u.size) / j.size,
                    j.seconds / u.seconds);
        std::printf("  vs gzip -6              %6.3f   %6.2fx\n", double(u.size) / g.size,
                    g.seconds / u.seconds);
    }

    std::error_code ec;
    fs::remove_all(dir, ec);
    // Only the library's own results decide the status; a machine without jlha or gzip can still
    // end with 0.
    return identical && rows[0].ok ? 0 : 1;
}
