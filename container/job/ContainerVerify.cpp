#include "ContainerVerify.h"

#include "base/UniqueFd.h"
#include "container/durable/PendingOutput.h"
#include "container/format/QavFormat.h"
#include "container/format/QavHeader.h"
#include "engine/Cascade.h"
#include "platform/ErrorText.h"
#include "platform/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaro::container {
namespace {

constexpr size_t kChunk = size_t{1} << 20; // a multiple of the block size

VerifyResult Found(VerifyOutcome outcome, std::string code, std::string text, int error = 0)
{
    return {outcome, std::move(code), std::move(text), error};
}

VerifyResult ReadFailed(int error)
{
    return Found(VerifyOutcome::ReadError, "read-error",
                 "読み込みに失敗しました (" + platform::ErrorText(error) + ")", error);
}

// Reads exactly `size` bytes at `offset`; 0, an errno value, or -1 at an
// early end.
[[nodiscard]] int ReadAt(int fd, uint8_t* data, size_t size, int64_t offset)
{
    const ssize_t n = platform::ReadFullAt(fd, data, size, offset);
    if (n < 0) {
        return errno;
    }
    return size_t(n) < size ? -1 : 0;
}

// The expansion's share of the progress: the archiver asks whether to stop
// after every piece of 256 KiB it expands, and the first member's header
// says how long its expansion is (an estimate only for a bar to move by).
struct ExpansionProgress
{
    VerifyProgress& progress;
    uint64_t expected = 0;
    uint64_t pieces = 0;
};

constexpr uint64_t kArchiverPiece = uint64_t{1} << 18;

// The original length recorded in the first header of an LHA archive (the
// same offset at every header level), or 0.
uint64_t FirstMemberLength(const std::vector<uint8_t>& archive, int64_t length)
{
    if (length < 15) {
        return 0;
    }
    return uint64_t(archive[11]) | uint64_t(archive[12]) << 8 | uint64_t(archive[13]) << 16 |
           uint64_t(archive[14]) << 24;
}

// Whether the archiver should stop: asked by the library now and then.
int AskCancelled(void* context)
{
    auto* expansion = static_cast<ExpansionProgress*>(context);
    ++expansion->pieces;
    if (expansion->expected > 0) {
        const uint64_t done = std::min(expansion->pieces * kArchiverPiece, expansion->expected);
        expansion->progress.SetProgress(50 + int(done * 49 / expansion->expected));
    }
    return expansion->progress.Cancelled() ? 1 : 0;
}

// Where the payload starts and how long its plain text is.
struct Payload
{
    int64_t offset = 0;
    int64_t plainLength = 0;
};

// The header of the container open as `fd`: checked, its key check
// compared, and the job set up from it; a result when the check ends here.
std::optional<VerifyResult> TakeHeader(int fd, const std::filesystem::path& path, int64_t fileSize,
                                       const engine::KeyCheck& keyCheck, engine::CipherJob& job,
                                       Payload& payload)
{
    // The header of this very file: the descriptor's entry, not the name
    // again (which may have been replaced meanwhile).
    std::filesystem::path same = DescriptorPath(fd);
    QavHeader header;
    const ReadHeaderResult read = header.ReadHeader(same.empty() ? path : same);
    switch (read) {
    case kReadHeaderOk:
        break;
    case kReadHeaderCannotOpen:
        return ReadFailed(EIO);
    case kReadHeaderOtherVersion:
        return Found(VerifyOutcome::Damaged, "version",
                     "QAV0" + std::to_string(header.Version) +
                         " 形式はこのﾊﾞｰｼﾞｮﾝでは確認できません");
    default:
        return Found(VerifyOutcome::Damaged, "not-container",
                     "QAVﾌｧｲﾙではありません (ﾍｯﾀﾞがありません)");
    }
    const HeaderCheck damage = header.CheckHeader(fileSize);
    if (damage.Damaged()) {
        return Found(VerifyOutcome::Damaged,
                     damage.damage == HeaderDamage::PayloadLength ? "payload-length"
                                                                  : "damaged-header",
                     damage.text);
    }
    if (header.KeyCheck[0] != keyCheck[0] || header.KeyCheck[1] != keyCheck[1]) {
        return Found(VerifyOutcome::WrongKey, "wrong-key", "鍵が違うみたいです");
    }
    // Features of a later version: a decryption asks before it goes on.
    if (header.Flags >= qav::kFlagsUnknownFrom) {
        return Found(VerifyOutcome::Damaged, "unknown-format",
                     "このバージョンでは未対応形式です (ﾌﾗｸﾞ " + std::to_string(header.Flags) +
                         ")");
    }
    job.UseFeal = (header.Algorithms & qav::kAlgorithmFeal) != 0;
    job.UseDes = (header.Algorithms & qav::kAlgorithmDes) != 0;
    job.UseIdea = (header.Algorithms & qav::kAlgorithmIdea) != 0;
    job.FealRounds = header.Rounds[0];
    job.ChainMode = header.ChainMode;
    job.HasHeader = 1;
    payload.offset = header.HeaderSize();
    payload.plainLength = header.DataLength;
    return std::nullopt;
}

// A container without header: the job set up from the options and the
// count byte of the last block checked; a result when the check ends here.
std::optional<VerifyResult> TakeLastBlock(int fd, int64_t fileSize, const VerifyOptions& options,
                                          engine::CipherJob& job, Payload& payload)
{
    if (fileSize == 0 || fileSize % 8 != 0) {
        return Found(VerifyOutcome::Damaged, "payload-length",
                     "ﾌｧｲﾙの長さ (" + std::to_string(fileSize) +
                         " ﾊﾞｲﾄ) が8ﾊﾞｲﾄの倍数ではないか、空です");
    }
    job.UseFeal = options.feal;
    job.UseDes = options.des;
    job.UseIdea = options.idea;
    job.FealRounds = options.fealRounds;
    job.ChainMode = options.chainMode;
    job.HasHeader = 0;
    // The last block ends with the count of its data bytes: decipher it
    // (after the block before it, the chaining value in CBC).
    uint8_t blocks[16] = {};
    const int64_t from = fileSize >= 16 ? fileSize - 16 : 0;
    const size_t have = size_t(fileSize - from);
    if (const int rc = ReadAt(fd, blocks, have, from); rc != 0) {
        return ReadFailed(rc < 0 ? EIO : rc);
    }
    uint8_t chain[8] = {};
    uint8_t* last = blocks + have - 8;
    if (have == 16) {
        std::memcpy(chain, blocks, 8);
    }
    const engine::Cascade cascade(job);
    cascade.Transform(last, 1, chain);
    const uint8_t count = last[7];
    std::fill(std::begin(blocks), std::end(blocks), 0);
    if (count > 7) {
        return Found(VerifyOutcome::Damaged, "count-byte",
                     "最後のﾌﾞﾛｯｸの長さﾊﾞｲﾄ (" + std::to_string(count) +
                         ") が0から7の範囲にありません (鍵か設定が違うか、壊れています)");
    }
    payload.plainLength = fileSize - 8 + count;
    return std::nullopt;
}

// The archive: the payload deciphered in memory, never on a disk, and
// expanded there by the archiver.
VerifyResult CheckArchive(int fd, const engine::CipherJob& job, int64_t fileSize,
                          const Payload& payload, UnlhaTestMemoryFunction archiver,
                          VerifyProgress& progress)
{
    if (!archiver) {
        return Found(VerifyOutcome::NoArchiver, "no-archiver", "UNLHA32.DLLがロードできません");
    }
    const int64_t payloadSize = fileSize - payload.offset;
    std::vector<uint8_t> archive;
    // The archive is the plain content: cleared however the check ends.
    struct Clear
    {
        std::vector<uint8_t>& bytes;
        ~Clear() { explicit_bzero(bytes.data(), bytes.size()); }
    } clear{archive};
    try {
        archive.resize(size_t(payloadSize));
    } catch (const std::bad_alloc&) {
        return Found(VerifyOutcome::NoMemory, "no-memory", "メモリが確保できないよ");
    }
    {
        const engine::Cascade cascade(job);
        uint8_t chain[8] = {};
        for (int64_t done = 0; done < payloadSize;) {
            const size_t n = size_t(std::min<int64_t>(int64_t(kChunk), payloadSize - done));
            if (const int rc = ReadAt(fd, archive.data() + done, n, payload.offset + done);
                rc != 0) {
                return ReadFailed(rc < 0 ? EIO : rc);
            }
            cascade.Transform(archive.data() + done, n / 8, chain);
            done += int64_t(n);
            progress.SetProgress(int(done * 50 / payloadSize));
            if (progress.Cancelled()) {
                return Found(VerifyOutcome::Cancelled, "cancelled", "中止しました");
            }
        }
    }
    char message[512] = {};
    ExpansionProgress expansion{progress, FirstMemberLength(archive, payload.plainLength)};
    const int rc =
        archiver(nullptr, archive.data(), static_cast<unsigned long long>(payload.plainLength),
                 message, sizeof message, AskCancelled, &expansion);
    progress.SetProgress(100);
    if (rc == kArchiverCancelled) {
        return Found(VerifyOutcome::Cancelled, "cancelled", "中止しました");
    }
    if (rc != 0) {
        return Found(VerifyOutcome::Damaged, "archive",
                     std::string("圧縮ﾌｧｲﾙが壊れています (") + message + ")");
    }
    return {};
}

} // namespace

VerifyResult VerifyContainer(const std::filesystem::path& path, const VerifyOptions& options,
                             const engine::KeyMaterial& key, const engine::KeyCheck& keyCheck,
                             UnlhaTestMemoryFunction archiver, VerifyProgress& progress)
{
    // Never blocks on a FIFO, never takes a terminal.
    const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        return ReadFailed(errno);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        return ReadFailed(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return Found(VerifyOutcome::Damaged, "not-regular", "通常のﾌｧｲﾙではありません");
    }
    const int64_t fileSize = int64_t(st.st_size);

    engine::CipherJob job;
    job.Direction = 1;
    job.Key = key;
    Payload payload;
    const std::optional<VerifyResult> ended =
        options.withHeader ? TakeHeader(fd.get(), path, fileSize, keyCheck, job, payload)
                           : TakeLastBlock(fd.get(), fileSize, options, job, payload);
    if (ended) {
        return *ended;
    }
    if (!options.compressed) {
        return {};
    }
    return CheckArchive(fd.get(), job, fileSize, payload, archiver, progress);
}

} // namespace tessaro::container
