// Throughput of the cipher engine in MB/s and, in the same run, of the DES and
// IDEA of OpenSSL, Crypto++ and Botan on the same buffers (Botan in CBC too);
// the stream processor on a file in the page cache against the bare cascade.
// Ends with a table of ratios. Build and run: see "Benchmarks" in README.md.
#include "engine/Cascade.h"
#include "engine/CipherJob.h"
#include "engine/StreamProcessor.h"
#include "engine/VectorPath.h"

#include <benchmark/benchmark.h>
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/cpuid.h>
#include <cryptopp/des.h>
#include <cryptopp/idea.h>
#include <cryptopp/modes.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tessaro::engine;
namespace fs = std::filesystem;

// 1 MiB, or 131072 blocks of 8 bytes. The "1MiB" label in the benchmark names stands for this
// size, and the tables at the end look their rates up by that label.
constexpr size_t kBigBuffer = size_t(1) << 20;
// 268435456 bytes, which is 256 times kBigBuffer, so PlainFile() can write and read the file in
// whole buffers with no remainder.
constexpr int64_t kFileSize = int64_t(256) << 20;

// One key for everybody; its DES half already has odd parity, so every DES
// below runs the same key.
constexpr uint8_t kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

// A buffer length together with the text that names it in benchmark names. Lengths must be
// multiples of 8, since the runs pass n / 8 blocks to the ciphers.
struct Size
{
    const char* label;
    size_t bytes;
};
// The labels are typed by hand and do not follow the constants: if kChunkSize changes, "20480" has
// to change with it. The "1MiB" label also appears in the lookups of the tables and ratios.
const Size kSizes[] = {{"1MiB", kBigBuffer}, {"20480", kChunkSize}};

// Seeds the generator with the size itself, so equal sizes give equal bytes in every run and for
// every library. The low byte of each 64-bit draw is kept.
std::vector<uint8_t> RandomBytes(size_t size)
{
    std::vector<uint8_t> out(size);
    std::mt19937_64 rng(size);
    for (auto& b : out) {
        b = uint8_t(rng());
    }
    return out;
}

// Builds the key that ties registration to the result tables, for example
// "ours/DES/ECB/encrypt/1MiB". Collector stores rates under this text and the print functions
// rebuild it, so a part spelled differently on either side makes the row vanish without an error.
std::string Name(const std::string& impl, const std::string& cipher, const std::string& mode,
                 bool encrypt, const std::string& size)
{
    return impl + "/" + cipher + "/" + mode + "/" + (encrypt ? "encrypt" : "decrypt") + "/" + size;
}

// Runs `fn` over one buffer per iteration and reports the bytes it covered.
void RunOnBuffer(benchmark::State& state, size_t size,
                 const std::function<void(uint8_t*, size_t)>& fn)
{
    // Made before the loop, so that filling it is not timed. The ciphers work in place, so each
    // iteration transforms the output of the one before.
    std::vector<uint8_t> buffer = RandomBytes(size);
    for (auto _ : state) {
        fn(buffer.data(), size);
        // These two calls make the compiler treat the buffer as read and memory as changed, so it
        // cannot drop or merge the work of an iteration whose result nobody uses.
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    // This makes the library report the counter "bytes_per_second", which Collector reads. Without
    // it a run would have no rate and would be missing from the tables.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// --- this engine ------------------------------------------------------------

struct OurCipher
{
    // The name goes into the benchmark name and is looked up again by the tables. The flags choose
    // which ciphers take part, and several may be set: "cascade" sets all three.
    const char* name;
    bool feal, des, idea;
    int rounds;
};
const OurCipher kOurCiphers[] = {
    {"FEAL-4", true, false, false, 4},   {"FEAL-8", true, false, false, 8},
    {"FEAL-16", true, false, false, 16}, {"FEAL-32", true, false, false, 32},
    {"FEAL-64", true, false, false, 64}, {"DES", false, true, false, 16},
    {"IDEA", false, false, true, 16},    {"cascade", true, true, true, 16},
};

// Turns a table entry into a job: direction 0 encrypts and 1 decrypts. The full 16-byte key is
// copied whichever ciphers are on, so ours and the peers start from the same key bytes.
CipherJob MakeJob(const OurCipher& c, int chainMode, bool encrypt)
{
    CipherJob job;
    job.Direction = encrypt ? 0 : 1;
    job.ChainMode = chainMode;
    std::memcpy(job.Key.data(), kKey, 16);
    job.UseFeal = c.feal;
    job.UseDes = c.des;
    job.UseIdea = c.idea;
    job.FealRounds = c.rounds;
    return job;
}

// Registers 8 ciphers in 2 modes, 2 directions and 2 sizes, 64 benchmarks in all. Nothing runs
// yet; the lambdas are called later from RunSpecifiedBenchmarks.
void RegisterOurs()
{
    for (const OurCipher& c : kOurCiphers) {
        for (int mode : {kEcb, kCbc}) {
            for (bool encrypt : {true, false}) {
                for (const Size& size : kSizes) {
                    const CipherJob job = MakeJob(c, mode, encrypt);
                    const std::string name =
                        Name("ours", c.name, mode == kEcb ? "ECB" : "CBC", encrypt, size.label);
                    // The job and size are captured by value because the loop variables are gone
                    // by the time the benchmark runs.
                    benchmark::RegisterBenchmark(
                        name.c_str(), [job, size](benchmark::State& state) {
                            // Built before RunOnBuffer starts its timed loop, so key setup does
                            // not count towards the rate.
                            const Cascade cascade(job);
                            // Lives outside the per-buffer lambda, so in CBC the chaining value
                            // goes on from one buffer to the next. It starts at zero, as the IV in
                            // BotanCbc does.
                            uint8_t chain[8] = {};
                            RunOnBuffer(state, size.bytes, [&](uint8_t* data, size_t n) {
                                cascade.Transform(data, n / 8, chain);
                            });
                        });
                }
            }
        }
    }
}

// The same ECB runs on every vector path this processor has, narrowest
// first: what each wider path gains ("ours-sse2", "ours-avx2", ...).
const OurCipher kPathCiphers[] = {
    {"FEAL-16", true, false, false, 16},
    {"DES", false, true, false, 16},
    {"IDEA", false, false, true, 16},
    {"cascade", true, true, true, 16},
};

// Gives the implementation part of the name for one path. RegisterPaths() and PrintRates() both go
// through it, so the two cannot drift apart.
std::string PathImpl(VectorPath path)
{
    return std::string("ours-") + VectorPathName(path);
}

// Forces each path through the second argument of Cascade, while RegisterOurs() leaves that
// argument out. Only ECB on the 1 MiB buffer is measured here.
void RegisterPaths()
{
    for (VectorPath path :
         {VectorPath::Portable, VectorPath::Sse2, VectorPath::Avx2, VectorPath::Avx512}) {
        // An unsupported path is not registered at all. PrintRates() then finds no rate for it and
        // leaves out its rows.
        if (!VectorPathSupported(path)) {
            continue;
        }
        for (const OurCipher& c : kPathCiphers) {
            for (bool encrypt : {true, false}) {
                const CipherJob job = MakeJob(c, kEcb, encrypt);
                const std::string name = Name(PathImpl(path), c.name, "ECB", encrypt, "1MiB");
                benchmark::RegisterBenchmark(name.c_str(), [job, path](benchmark::State& state) {
                    const Cascade cascade(job, path);
                    uint8_t chain[8] = {};
                    RunOnBuffer(state, kBigBuffer, [&](uint8_t* data, size_t n) {
                        cascade.Transform(data, n / 8, chain);
                    });
                });
            }
        }
    }
}

// --- peers ------------------------------------------------------------------

using Transformer = std::function<void(uint8_t*, size_t)>;

// Builds a fresh peer cipher for one benchmark run.
using PeerFactory = std::function<Transformer(bool encrypt)>;

// Registers both directions and both sizes for one peer. The mode is only text for the name: the
// factory itself must build a cipher of that mode. The impl and cipher texts must match those in
// PrintRates(), PrintCbcRates() and PrintRatios().
void RegisterPeer(const std::string& impl, const std::string& cipher, PeerFactory factory,
                  const std::string& mode = "ECB")
{
    for (bool encrypt : {true, false}) {
        for (const Size& size : kSizes) {
            benchmark::RegisterBenchmark(Name(impl, cipher, mode, encrypt, size.label).c_str(),
                                         [factory, encrypt, size](benchmark::State& state) {
                                             // The factory is called inside the benchmark but
                                             // before the timed loop, so every run gets a fresh
                                             // cipher and its key schedule is not timed.
                                             const Transformer fn = factory(encrypt);
                                             RunOnBuffer(state, size.bytes, fn);
                                         });
        }
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// OpenSSL's own DES routine, one call per block.
Transformer OpenSslDes(bool encrypt)
{
    // Shared ownership because std::function needs a copyable callable; a unique_ptr in the
    // capture would not compile. The schedule lives as long as the last copy of the returned
    // function.
    auto schedule = std::make_shared<DES_key_schedule>();
    DES_cblock key;
    std::memcpy(key, kKey, 8);
    // The unchecked variant expands the key without testing its parity or looking for weak keys,
    // so there is no result to check.
    DES_set_key_unchecked(&key, schedule.get());
    const int enc = encrypt ? DES_ENCRYPT : DES_DECRYPT;
    return [schedule, enc](uint8_t* data, size_t n) {
        for (size_t i = 0; i < n; i += 8) {
            auto* block = reinterpret_cast<DES_cblock*>(data + i);
            DES_ecb_encrypt(block, block, schedule.get(), enc);
        }
    };
}
#pragma GCC diagnostic pop

// Single DES through EVP, which OpenSSL 3 keeps in its legacy provider.
bool LoadOpenSslLegacy()
{
    // Loading any provider explicitly turns off OpenSSL's automatic loading of the default one, so
    // that is loaded here too. The static runs both loads once; later calls return the same
    // answer.
    static const bool loaded = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
                               OSSL_PROVIDER_load(nullptr, "default") != nullptr;
    return loaded;
}

// Reads the first 8 bytes of kKey, the DES key length. RegisterPeers() registers this factory only
// after LoadOpenSslLegacy() succeeded, so a failure here is unexpected and ends the program.
Transformer OpenSslEvpDes(bool encrypt)
{
    std::shared_ptr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr),
                                       EVP_CIPHER_free);
    std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!cipher || !ctx ||
        EVP_CipherInit_ex2(ctx.get(), cipher.get(), kKey, nullptr, encrypt ? 1 : 0, nullptr) != 1) {
        std::fprintf(stderr, "OpenSSL EVP DES-ECB is not available\n");
        std::abort();
    }
    // With padding on, EVP holds back the last block when decrypting, since it might be padding.
    // With it off, each update over whole blocks writes as many bytes as it reads, and no final
    // call is needed.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    return [cipher, ctx](uint8_t* data, size_t n) {
        int written = 0;
        // The cast to int is in range: the largest buffer passed is 1 MiB.
        EVP_CipherUpdate(ctx.get(), data, &written, data, int(n));
    };
}

// Crypto++ has separate types for the two directions of a mode, so each branch builds its own
// object and returns its own lambda. The key length is 8 for DES and 16 for IDEA, both taken from
// the start of kKey.
template <typename Cipher> Transformer CryptoPp(bool encrypt, size_t keyLength)
{
    if (encrypt) {
        auto e = std::make_shared<typename CryptoPP::ECB_Mode<Cipher>::Encryption>(kKey, keyLength);
        return [e](uint8_t* data, size_t n) { e->ProcessData(data, data, n); };
    }
    auto d = std::make_shared<typename CryptoPP::ECB_Mode<Cipher>::Decryption>(kKey, keyLength);
    return [d](uint8_t* data, size_t n) { d->ProcessData(data, data, n); };
}

// Works on n / 8 blocks in place through Botan's multi-block calls. With `scalar` set, the SSE2
// bit is hidden from Botan for the duration of each call, which gives the "Botan-scalar" rows.
Transformer BotanCipher(const char* name, size_t keyLength, bool encrypt, bool scalar)
{
    std::shared_ptr<Botan::BlockCipher> c = Botan::BlockCipher::create_or_throw(name);
    c->set_key(kKey, keyLength);
    return [c, encrypt, scalar](uint8_t* data, size_t n) {
        if (scalar) {
            // The SIMD paths look at this bit on every call.
            Botan::CPUID::clear_cpuid_bit(Botan::CPUID::CPUID_SSE2_BIT);
        }
        encrypt ? c->encrypt_n(data, data, n / 8) : c->decrypt_n(data, data, n / 8);
        if (scalar) {
            // Detects the processor's features again. The bit is state of the whole process, so
            // leaving it cleared would slow the Botan benchmarks that run afterwards.
            Botan::CPUID::initialize();
        }
    };
}

// Botan's CBC mode over its block cipher; one message for the whole run, so
// the chaining value carries from buffer to buffer as in ours.
Transformer BotanCbc(const char* name, size_t keyLength, bool encrypt)
{
    std::shared_ptr<Botan::Cipher_Mode> mode = Botan::Cipher_Mode::create_or_throw(
        std::string(name) + "/CBC/NoPadding", encrypt ? Botan::ENCRYPTION : Botan::DECRYPTION);
    mode->set_key(kKey, keyLength);
    const uint8_t iv[8] = {};
    // The message is started once and never finished, so process() may be called for any number of
    // buffers. Each must be a whole number of blocks, as both sizes in kSizes are.
    mode->start(iv, sizeof iv);
    return [mode](uint8_t* data, size_t n) { mode->process(data, n); };
}

void RegisterPeers()
{
    RegisterPeer("OpenSSL", "DES", OpenSslDes);
    // Without the legacy provider, the EVP runs are left out and the rest go on; their row and
    // ratio are then not printed.
    if (LoadOpenSslLegacy()) {
        RegisterPeer("OpenSSL-EVP", "DES", OpenSslEvpDes);
    }
    RegisterPeer("Crypto++", "DES", [](bool e) { return CryptoPp<CryptoPP::DES>(e, 8); });
    RegisterPeer("Botan", "DES", [](bool e) { return BotanCipher("DES", 8, e, false); });
    RegisterPeer("Crypto++", "IDEA", [](bool e) { return CryptoPp<CryptoPP::IDEA>(e, 16); });
    RegisterPeer("Botan", "IDEA", [](bool e) { return BotanCipher("IDEA", 16, e, false); });
    RegisterPeer("Botan-scalar", "IDEA", [](bool e) { return BotanCipher("IDEA", 16, e, true); });
    // Botan is the one peer measured in CBC, so the CBC ratios compare against it alone.
    RegisterPeer(
        "Botan", "DES", [](bool e) { return BotanCbc("DES", 8, e); }, "CBC");
    RegisterPeer(
        "Botan", "IDEA", [](bool e) { return BotanCbc("IDEA", 16, e); }, "CBC");
}

// --- the file path ------------------------------------------------------------

class NullHost final : public StreamHost
{
public:
    // Progress reports and event passes do nothing here, so the file runs time the stream
    // processor without the cost of a user interface.
    void SetProgress(int) override {}
    void ProcessEvents() override {}
};

// The temporary directory with the plain file, made on first use.
std::optional<fs::path> g_fileDir;

// Creates the directory and the file on the first call and returns the same path afterwards. It
// also sets g_fileDir, so a caller must call this before it reads that variable. Doing it lazily
// means a filtered run without file benchmarks writes nothing.
const fs::path& PlainFile()
{
    static const fs::path plain = [] {
        std::string pattern = (fs::temp_directory_path() / "tessaro-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so afterwards `pattern` holds the name
        // of the directory it made.
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        g_fileDir = pattern;
        const fs::path path = *g_fileDir / "plain.bin";
        const std::vector<uint8_t> block = RandomBytes(kBigBuffer);
        {
            std::ofstream out(path, std::ios::binary);
            // Writes the same random block 256 times, which avoids generating or holding 256 MiB
            // of random data.
            for (int64_t done = 0; done < kFileSize; done += int64_t(kBigBuffer)) {
                out.write(reinterpret_cast<const char*>(block.data()),
                          std::streamsize(block.size()));
            }
            // Buffered data reaches the file here, so a full disk shows up before any benchmark
            // runs on a short file.
            if (!out.flush()) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                std::exit(1);
            }
        }
        // Read it once so that the runs find it in the page cache.
        std::ifstream in(path, std::ios::binary);
        std::vector<char> sink(kBigBuffer);
        // 256 full reads succeed and the next one meets the end of the file and stops the loop;
        // the data itself is discarded.
        while (in.read(sink.data(), std::streamsize(sink.size()))) {
        }
        return path;
    }();
    return plain;
}

// Does nothing when no file benchmark ran. The error_code overload keeps a failed removal from
// throwing, so the tables are still printed.
void RemoveFileDir()
{
    if (g_fileDir) {
        std::error_code ec;
        fs::remove_all(*g_fileDir, ec);
    }
}

// One cipher and direction for the file runs. The label appears in both the "file" and the "raw"
// name, which is how PrintRatios() pairs them.
struct FileCase
{
    const char* label;
    OurCipher cipher;
    bool encrypt;
};
// FEAL-4 is listed for encryption only, so its line in the ratio table shows "-" under decrypt.
const FileCase kFileCases[] = {
    {"cascade", {"cascade", true, true, true, 16}, true},
    {"cascade", {"cascade", true, true, true, 16}, false},
    {"FEAL-4", {"FEAL-4", true, false, false, 4}, true},
};

// Registers two benchmarks per case from the same job: "file" goes through ProcessStream, "raw"
// through Cascade alone. Their ratio shows what reading, writing and the rest of the stream
// processor cost on top of the cipher.
void RegisterFilePath()
{
    for (const FileCase& c : kFileCases) {
        CipherJob job = MakeJob(c.cipher, kEcb, c.encrypt);
        job.HasHeader = 1;
        job.DataLength = kFileSize;
        job.DataOffset = 0;
        benchmark::RegisterBenchmark(
            Name("file", c.label, "ECB", c.encrypt, "256MiB").c_str(),
            [job](benchmark::State& state) mutable {
                // Called before the timed loop, so creating the file is not measured, and before
                // the next line, which needs the g_fileDir it sets.
                const fs::path& input = PlainFile();
                const fs::path output = *g_fileDir / "out.bin";
                NullHost host;
                for (auto _ : state) {
                    // Removing the previous output is kept out of the time, so each iteration
                    // starts with no output file and is charged for the stream alone.
                    state.PauseTiming();
                    std::error_code ec;
                    fs::remove(output, ec);
                    state.ResumeTiming();
                    if (ProcessStream(job, host, input, output) != kStreamOk) {
                        // Marks the run as failed, and Collector ignores such runs. The loop must
                        // be left by hand, as the library does not stop it.
                        state.SkipWithError("ProcessStream failed");
                        break;
                    }
                }
                std::error_code ec;
                fs::remove(output, ec);
                state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
            })
            ->Unit(benchmark::kMillisecond);
        // The same bytes through the cascade alone, chunk by chunk in one buffer.
        benchmark::RegisterBenchmark(
            Name("raw", c.label, "ECB", c.encrypt, "256MiB").c_str(),
            [job](benchmark::State& state) {
                // Key setup and the random chunk are again prepared before timing starts.
                const Cascade cascade(job);
                std::vector<uint8_t> chunk = RandomBytes(kChunkSize);
                uint8_t chain[8] = {};
                for (auto _ : state) {
                    // The same chunk-sized buffer is used over and over, so the raw run touches
                    // little memory and no files.
                    for (int64_t done = 0; done < kFileSize; done += int64_t(kChunkSize)) {
                        cascade.Transform(chunk.data(), kChunkSize / 8, chain);
                    }
                    benchmark::ClobberMemory();
                }
                state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
            })
            ->Unit(benchmark::kMillisecond);
    }
}

// --- results and ratios ---------------------------------------------------------

// Shows the runs as usual and keeps bytes per second by benchmark name: the
// median where repetitions ran, otherwise the single run.
class Collector final : public benchmark::ConsoleReporter
{
public:
    using ConsoleReporter::ConsoleReporter;

    // Called by the library with finished runs, possibly several times for one benchmark. The base
    // class prints them first; then the rates are stored under their names. Failed runs and runs
    // without a byte rate are passed over.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) {
                continue;
            }
            // This part of the name leaves out suffixes the library adds, such as the repetition
            // count, so it equals the text Name() produced.
            const std::string& name = run.run_name.function_name;
            // Aggregates other than the median, such as mean and standard deviation, are not kept.
            // When a benchmark is repeated, each iteration run overwrites the one before in
            // `single`, but Rate() then prefers the median.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                median[name] = it->second.value;
            } else if (run.run_type == Run::RT_Iteration) {
                single[name] = it->second.value;
            }
        }
    }

    // Returns bytes per second, or nullopt when the benchmark was filtered out, not registered or
    // failed. Callers must handle that case, since a filter on the command line easily causes it.
    std::optional<double> Rate(const std::string& name) const
    {
        if (auto it = median.find(name); it != median.end()) {
            return it->second;
        }
        if (auto it = single.find(name); it != single.end()) {
            return it->second;
        }
        return std::nullopt;
    }

private:
    // Both are keyed by the full benchmark name and filled only by ReportRuns(), so they are empty
    // until the benchmarks have run.
    std::map<std::string, double> median, single;
};

// Prints the forced vector paths first, then the engine next to its peers. A row with neither
// direction is skipped; if just one is missing, it prints as 0.0. A rate of 1500000000 bytes per
// second prints as 1500.0.
void PrintRates(const Collector& results)
{
    std::printf("\nMB/s (10^6 bytes per second), ECB, 1 MiB buffer\n");
    std::printf("  %-22s %9s %9s\n", "", "encrypt", "decrypt");
    const std::pair<const char*, const char*> rows[] = {
        {"ours", "DES"},          {"OpenSSL", "DES"},  {"OpenSSL-EVP", "DES"}, {"Crypto++", "DES"},
        {"Botan", "DES"},         {"ours", "IDEA"},    {"Crypto++", "IDEA"},   {"Botan", "IDEA"},
        {"Botan-scalar", "IDEA"}, {"ours", "FEAL-4"},  {"ours", "FEAL-8"},     {"ours", "FEAL-16"},
        {"ours", "FEAL-32"},      {"ours", "FEAL-64"}, {"ours", "cascade"},
    };
    for (VectorPath path :
         {VectorPath::Portable, VectorPath::Sse2, VectorPath::Avx2, VectorPath::Avx512}) {
        for (const OurCipher& c : kPathCiphers) {
            const auto e = results.Rate(Name(PathImpl(path), c.name, "ECB", true, "1MiB"));
            const auto d = results.Rate(Name(PathImpl(path), c.name, "ECB", false, "1MiB"));
            if (!e && !d) {
                continue;
            }
            const std::string label = PathImpl(path) + " " + c.name;
            std::printf("  %-22s %9.1f %9.1f\n", label.c_str(), e.value_or(0) / 1e6,
                        d.value_or(0) / 1e6);
        }
    }
    for (const auto& [impl, cipher] : rows) {
        const auto e = results.Rate(Name(impl, cipher, "ECB", true, "1MiB"));
        const auto d = results.Rate(Name(impl, cipher, "ECB", false, "1MiB"));
        if (!e && !d) {
            continue;
        }
        const std::string label = std::string(impl) + " " + cipher;
        std::printf("  %-22s %9.1f %9.1f\n", label.c_str(), e.value_or(0) / 1e6,
                    d.value_or(0) / 1e6);
    }
}

// CBC: encryption waits for each block before the next, decryption does not.
void PrintCbcRates(const Collector& results)
{
    std::printf("\nMB/s (10^6 bytes per second), CBC, 1 MiB buffer\n");
    std::printf("  %-22s %9s %9s\n", "", "encrypt", "decrypt");
    const std::pair<const char*, const char*> rows[] = {
        {"ours", "DES"},     {"Botan", "DES"},    {"ours", "IDEA"},    {"Botan", "IDEA"},
        {"ours", "FEAL-4"},  {"ours", "FEAL-8"},  {"ours", "FEAL-16"}, {"ours", "FEAL-32"},
        {"ours", "FEAL-64"}, {"ours", "cascade"},
    };
    for (const auto& [impl, cipher] : rows) {
        const auto e = results.Rate(Name(impl, cipher, "CBC", true, "1MiB"));
        const auto d = results.Rate(Name(impl, cipher, "CBC", false, "1MiB"));
        if (!e && !d) {
            continue;
        }
        const std::string label = std::string(impl) + " " + cipher;
        std::printf("  %-22s %9.1f %9.1f\n", label.c_str(), e.value_or(0) / 1e6,
                    d.value_or(0) / 1e6);
    }
}

// One line of the ratio table: numerator over denominator per direction.
void PrintRatio(const std::string& label, const std::string& target,
                const std::function<std::optional<double>(bool encrypt)>& ratio)
{
    // Asks for both directions once. A line with neither is dropped, while a single missing one
    // prints as "-", so a missing rate cannot be taken for a ratio of zero.
    const auto e = ratio(true), d = ratio(false);
    if (!e && !d) {
        return;
    }
    auto text = [](std::optional<double> v) {
        char buffer[16];
        if (!v) {
            return std::string("-");
        }
        std::snprintf(buffer, sizeof buffer, "%.2f", *v);
        return std::string(buffer);
    };
    std::printf("  %-46s %8s %8s  %s\n", label.c_str(), text(e).c_str(), text(d).c_str(),
                target.c_str());
}

// Builds each line from a function that maps a direction to a ratio, so PrintRatio() can treat all
// lines alike. The targets are only printed beside the figures; nothing compares them or changes
// the exit status.
void PrintRatios(const Collector& r)
{
    const char* peers[] = {"OpenSSL", "OpenSSL-EVP", "Crypto++", "Botan"};
    // Returns the function for "our cipher a over b", where b names both implementation and
    // cipher. The inner lambda copies a and b, since it outlives these parameters.
    auto over = [&r](std::string a, std::string b) {
        return [&r, a, b](bool encrypt) -> std::optional<double> {
            const auto x = r.Rate(Name("ours", a, "ECB", encrypt, "1MiB"));
            // Splits at the first slash: "Botan-scalar/IDEA" gives "Botan-scalar" and "IDEA". An
            // implementation name must therefore not contain a slash.
            const std::size_t slash = b.find('/');
            const auto y =
                r.Rate(Name(b.substr(0, slash), b.substr(slash + 1), "ECB", encrypt, "1MiB"));
            if (!x || !y) {
                return std::nullopt;
            }
            return *x / *y;
        };
    };
    std::printf("\nRatios (median MB/s, 1 MiB, ECB unless named)   %8s %8s  target\n", "encrypt",
                "decrypt");
    for (const char* peer : peers) {
        PrintRatio(std::string("our DES / ") + peer + " DES",
                   std::string(peer) == "Botan" ? ">= 2.50" : "",
                   over("DES", std::string(peer) + "/DES"));
    }
    PrintRatio("our DES / fastest peer DES", ">= 1.00", [&](bool encrypt) {
        // The fastest peer is chosen for each direction on its own, so encrypt and decrypt may
        // refer to different libraries. With peers at 80, 120 and 100 MB/s and ours at 300, the
        // result is 300 / 120 = 2.50.
        std::optional<double> best;
        for (const char* peer : peers) {
            if (auto v = r.Rate(Name(peer, "DES", "ECB", encrypt, "1MiB"))) {
                best = best ? std::max(*best, *v) : *v;
            }
        }
        const auto ours = r.Rate(Name("ours", "DES", "ECB", encrypt, "1MiB"));
        return ours && best ? std::optional<double>(*ours / *best) : std::nullopt;
    });
    PrintRatio("our IDEA / Crypto++ IDEA", ">= 1.00", over("IDEA", "Crypto++/IDEA"));
    PrintRatio("our IDEA / Botan IDEA (SSE2)", ">= 3.00", over("IDEA", "Botan/IDEA"));
    PrintRatio("our IDEA / Botan IDEA (scalar)", "", over("IDEA", "Botan-scalar/IDEA"));
    PrintRatio("our FEAL-16 / our DES", ">= 2.00", over("FEAL-16", "ours/DES"));
    // Like `over`, but for CBC and with Botan fixed as the peer.
    auto cbcOver = [&r](std::string a, std::string b) {
        return [&r, a, b](bool encrypt) -> std::optional<double> {
            const auto x = r.Rate(Name("ours", a, "CBC", encrypt, "1MiB"));
            const auto y = r.Rate(Name("Botan", b, "CBC", encrypt, "1MiB"));
            if (!x || !y) {
                return std::nullopt;
            }
            return *x / *y;
        };
    };
    PrintRatio("our DES / Botan DES, CBC", ">= 1.50 enc", cbcOver("DES", "DES"));
    PrintRatio("our IDEA / Botan IDEA, CBC", ">= 2.00 enc", cbcOver("IDEA", "IDEA"));
    for (const std::string label : {"cascade", "FEAL-4"}) {
        PrintRatio("file time / raw cascade time, " + label, label == "cascade" ? "<= 1.10" : "",
                   [&r, label](bool encrypt) -> std::optional<double> {
                       const auto file = r.Rate(Name("file", label, "ECB", encrypt, "256MiB"));
                       const auto raw = r.Rate(Name("raw", label, "ECB", encrypt, "256MiB"));
                       if (!file || !raw) {
                           return std::nullopt;
                       }
                       // Both runs count the same number of bytes, so the ratio of times is the
                       // inverse ratio of rates. With raw at 1000 MB/s and file at 800, the file
                       // takes 1000 / 800 = 1.25 times as long.
                       return *raw / *file;
                   });
    }
}

} // namespace

// Registration must come before RunSpecifiedBenchmarks, and the tables after it, since they read
// what the Collector gathered during the runs.
int main(int argc, char** argv)
{
    // Takes the library's own options out of argv; what is left over is reported as unrecognised
    // and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RegisterOurs();
    RegisterPaths();
    RegisterPeers();
    RegisterFilePath();

    // Colours are used only on a terminal, so that output sent to a file or pipe has no escape
    // sequences in it.
    Collector results(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                            : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&results);
    benchmark::Shutdown();
    RemoveFileDir();

    PrintRates(results);
    PrintCbcRates(results);
    PrintRatios(results);
    return 0;
}
