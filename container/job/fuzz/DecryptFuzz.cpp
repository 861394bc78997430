// libFuzzer target: the bytes are a container, registered and decrypted by
// the file job with removal on, once without and once with compression, in a
// scratch directory. A container that begins with "QAV" is decrypted with its
// header, any other without. Besides the sanitizers' checks it stops when
//  - anything appears outside the container's directory (a name from a header
//    or an archive that reached another place),
//  - a temporary file or a private scratch directory is left behind,
//  - the container is gone although the run did not end with 0 and the row
//    processed (a passed-over row, a damaged header, a doubtful decryption),
//  - the host does not hear of the row once, with an outcome that agrees
//    with the row being removed or left.
#include "container/format/AccessFile.h"
#include "container/job/ArchiverLibrary.h"
#include "container/job/FileJob.h"
#include "container/job/JobHost.h"
#include "container/job/internal/OutputPath.h"
#include "container/registration/FileList.h"
#include "engine/KeyMaterial.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

constexpr const char* kKeyText = "fuzz"; // the key of the starting corpus

// The window of one run: one row, every message answered with OK (so an
// unknown format is forced, which reaches further), every name question
// skipped.
class FuzzHost final : public container::JobHost
{
public:
    container::JobSettings settings;
    container::FileList list;
    int started = 0;  // rows taken up
    int outcomes = 0; // outcomes heard
    bool heardProcessed = false;

    container::JobSettings Settings() const override { return settings; }
    container::FileList& List() override { return list; }
    void RowStarted(const container::FileRow&) override { ++started; }
    void RowDone(const container::FileRow&, container::RowOutcome outcome,
                 const container::RowReason&) override
    {
        ++outcomes;
        heardProcessed = container::IsProcessed(outcome);
    }
    void SetStatusText(std::string_view) override {}
    int ShowMessage(std::string_view, std::string_view, container::MessageIcon,
                    container::MessageButtons buttons) override
    {
        return buttons == container::MessageButtons::YesNo ? container::mrYes : container::mrOk;
    }
    void ShowNotice(std::string_view, std::string_view) override {}
    std::optional<std::string> AskOutputName(const std::string&) override { return std::nullopt; }
    void SetCurrentJob(engine::CipherJob*) override {}
    void SetProgress(int) override {}
    void ProcessEvents() override {}
};

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

struct Scratch
{
    fs::path root;
    fs::path tmp;       // the scratch directory of the compression stage
    fs::path box;       // the container's directory, where the outputs go
    fs::path container; // box/box.QAV
    engine::KeyMaterial key{};

    Scratch()
    {
        const char* shm = "/dev/shm";
        std::string pattern =
            (fs::is_directory(shm) ? fs::path(shm) : fs::temp_directory_path()) / "qav-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        tmp = root / "tmp";
        // Nested, so that a name escaping by a few levels still lands in the
        // scratch directory and is seen.
        box = root / "l1" / "l2" / "box";
        container = box / "box.QAV";
        fs::create_directories(tmp);
        fs::create_directories(box);
        ::setenv("QAVTMP", tmp.c_str(), 1);
        ::setenv(container::kArchiverDirVariable, TESSARO_FUZZ_ARCHIVER_DIR, 1);
        if (!container::BindArchiver()) {
            Fail("the archiver library was not found in " TESSARO_FUZZ_ARCHIVER_DIR);
        }
        if (engine::MakeKeyMaterial(engine::KeyInputMethod::NormalText, kKeyText, {}, key) !=
            engine::KeyMaterialResult::Ok) {
            std::abort();
        }
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// True for the name of an output still under way (".name.tessaro-XXXXXX").
bool LooksTemporary(const std::string& name)
{
    const size_t at = name.rfind(".tessaro-");
    return !name.empty() && name[0] == '.' && at != std::string::npos && name.size() == at + 9 + 6;
}

void CheckScratch(const Scratch& s, const std::string& headerOutput)
{
    const std::set<std::string> fixed = {"tmp", "l1", "l1/l2", "l1/l2/box"};
    for (const auto& entry : fs::recursive_directory_iterator(s.root)) {
        const std::string rel = fs::relative(entry.path(), s.root).string();
        if (!rel.starts_with("l1/l2/box/") && !fixed.contains(rel)) {
            Fail("written outside the container's directory: " + rel);
        }
        const std::string name = entry.path().filename().string();
        if (LooksTemporary(name) &&
            !(entry.path().parent_path() == s.box && name == headerOutput)) {
            Fail("temporary file left: " + rel);
        }
    }
    if (!fs::is_empty(s.tmp)) {
        Fail("the run's scratch directory was left behind");
    }
}

void RunOnce(Scratch& s, const uint8_t* data, size_t size, bool compress)
{
    {
        std::ofstream f(s.container, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    FuzzHost host;
    host.settings.EditKeyText = kKeyText;
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt; // decrypt
    host.settings.CBOnlyQav = false;
    host.settings.CBNoHeader =
        size < 3 || std::string_view(reinterpret_cast<const char*>(data), 3) != "QAV";
    host.settings.CBTimeStamp = true;
    host.settings.CBAutoRen = true;
    host.settings.RadioDelete = tessaro::container::RemovalChoice::Delete;
    host.settings.cbComp = compress;
    if (!host.list.RegisterFile(s.container, 0)) {
        Fail("the container cannot be registered");
    }
    // The header as registered (the record goes with a processed row), and
    // the one name a header may give that looks like an output under way.
    container::QavHeader registered = *host.list.Row(0).file;
    std::string headerOutput;
    if (registered.Version == 1) {
        container::QavHeader header = registered;
        headerOutput = container::OutputNameFromHeader(header.GetFileName(s.key), s.container);
    }

    const bool withHeader = !host.settings.CBNoHeader;
    container::JobReport report;
    const int result = container::ExitStatusOf(container::RunFileJob(host, report));
    const bool removed = host.list.Count() == 0;
    if (host.started > 1 || host.outcomes != host.started || host.heardProcessed != removed) {
        Fail("heard " + std::to_string(host.outcomes) + " outcomes of " +
             std::to_string(host.started) + " rows, the last " +
             (host.heardProcessed ? "processed" : "not processed") + ", with the row " +
             (removed ? "removed" : "left"));
    }

    if (!fs::exists(s.container)) {
        if (result != 0 || !removed) {
            Fail("container removed after result " + std::to_string(result) +
                 (removed ? "" : " with its row passed over"));
        }
        // Removed: the decryption must have been a believable one, worked
        // out here anew. With header: a payload of the recorded length, and
        // an output of that length; without: whole blocks, and an output of
        // all but the 1 to 8 bytes of the last block.
        if (!compress) {
            const auto total = int64_t(size);
            if (withHeader) {
                const int64_t payload = total - registered.HeaderSize();
                const auto output = s.box / headerOutput;
                if (registered.DataLength < 0 || payload != (registered.DataLength + 7) / 8 * 8 ||
                    !fs::exists(output) ||
                    int64_t(fs::file_size(output)) != registered.DataLength) {
                    Fail("container removed after a decryption that does not fit its header");
                }
            } else {
                const auto output = s.box / "box";
                const int64_t written = fs::exists(output) ? int64_t(fs::file_size(output)) : -1;
                if (total == 0 || total % 8 != 0 || written < total - 8 || written >= total) {
                    Fail("container without header removed after a doubtful decryption");
                }
            }
        }
    }
    CheckScratch(s, headerOutput);
    for (const auto& entry : fs::directory_iterator(s.box)) {
        fs::remove_all(entry.path());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    RunOnce(scratch, data, size, false);
    RunOnce(scratch, data, size, true);
    return 0;
}
