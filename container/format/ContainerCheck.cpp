#include "ContainerCheck.h"

#include "QavFormat.h"
#include "base/UniqueFd.h"
#include "engine/Cascade.h"
#include "platform/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaro::container {
namespace {

constexpr size_t kCheckChunk = 1 << 20; // a multiple of the block size

// Opens `path` for reading if it is a regular file; closed when it goes out
// of scope.
base::UniqueFd OpenForReading(const std::filesystem::path& path)
{
    int error = 0;
    return platform::OpenRegularFile(path.c_str(), error);
}

int64_t SizeOf(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

// Reads exactly `size` bytes; false at an early end or on an error.
bool ReadExactly(int fd, uint8_t* data, size_t size)
{
    return platform::ReadFull(fd, data, size) == ssize_t(size);
}

// Reads exactly `size` bytes at `offset`; false at an early end or on an error.
bool ReadExactlyAt(int fd, uint8_t* data, size_t size, int64_t offset)
{
    return platform::ReadFullAt(fd, data, size, offset) == ssize_t(size);
}

bool SameHeader(QavHeader& back, const QavHeader& written, const engine::KeyMaterial& key)
{
    std::string writtenName = written.FileName;
    writtenName.resize(written.NameLength, '\0');
    return back.Version == 1 && back.Flags == written.Flags &&
           back.Rounds[0] == written.Rounds[0] && back.ChainMode == written.ChainMode &&
           back.Algorithms == written.Algorithms && back.KeyCheck[0] == written.KeyCheck[0] &&
           back.KeyCheck[1] == written.KeyCheck[1] && back.Fixed1 == written.Fixed1 &&
           back.Fixed2 == written.Fixed2 && back.DataLength == written.DataLength &&
           back.TimeStamp == written.TimeStamp && back.Reserved == written.Reserved &&
           back.NameLength == written.NameLength && back.GetFileName(key) == writtenName;
}

// Deciphers the payload from where `containerFd` stands and compares it
// with the source, chunk by chunk, moving the bar and looking at the cancel
// field of `job` after each chunk.
ContainerCheck CompareDeciphered(int containerFd, int sourceFd, const engine::CipherJob& decrypt,
                                 int64_t payloadSize, int64_t plainLength, bool headerless,
                                 const engine::CipherJob& job, engine::StreamHost& host)
{
    const engine::Cascade cascade(decrypt);
    std::vector<uint8_t> data(kCheckChunk);
    std::vector<uint8_t> original(kCheckChunk);
    uint8_t chain[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int64_t done = 0; done < payloadSize;) {
        const size_t n = size_t(std::min<int64_t>(int64_t(kCheckChunk), payloadSize - done));
        if (!ReadExactly(containerFd, data.data(), n)) {
            return ContainerCheck::ContainerUnreadable;
        }
        cascade.Transform(data.data(), n / 8, chain);
        const auto compare = size_t(std::clamp<int64_t>(plainLength - done, 0, int64_t(n)));
        if (compare > 0) {
            if (!ReadExactlyAt(sourceFd, original.data(), compare, done)) {
                return ContainerCheck::SourceUnreadable;
            }
            if (std::memcmp(data.data(), original.data(), compare) != 0) {
                return ContainerCheck::DataDiffers;
            }
        }
        done += int64_t(n);
        // Without header the last byte counts the data bytes of the last block.
        if (headerless && done == payloadSize && data[n - 1] != uint8_t(plainLength % 8)) {
            return ContainerCheck::DataDiffers;
        }
        host.SetProgress(int(done * 100 / payloadSize));
        host.ProcessEvents();
        if (job.Cancel != engine::CancelRequest::None) {
            host.SetProgress(0);
            return ContainerCheck::Cancelled;
        }
    }
    host.SetProgress(0);
    return ContainerCheck::Match;
}

} // namespace

ContainerCheck CheckContainer(const std::filesystem::path& container, int sourceFd,
                              const QavHeader* written, const engine::KeyMaterial& keyMaterial,
                              engine::CipherJob& job, engine::StreamHost& host)
{
    // The container was written behind the cipher work and is complete only
    // now: one event pass before anything is read lets a cancel given at the
    // end of the stream stop the check before a long read.
    host.ProcessEvents();
    if (job.Cancel != engine::CancelRequest::None) {
        return ContainerCheck::Cancelled;
    }
    const base::UniqueFd containerFd = OpenForReading(container);
    if (containerFd.get() < 0) {
        return ContainerCheck::ContainerUnreadable;
    }
    if (sourceFd < 0) {
        return ContainerCheck::SourceUnreadable;
    }
    const int64_t containerSize = SizeOf(containerFd.get());
    const int64_t sourceSize = SizeOf(sourceFd);

    engine::CipherJob decrypt = job;
    decrypt.Direction = 1;
    decrypt.Key = keyMaterial;
    int64_t payloadOffset = 0;
    int64_t plainLength = sourceSize;
    int64_t payloadSize = 0;
    if (written) {
        // Decipher with what the header read back says, as a decryption will.
        QavHeader back;
        const int read = back.ReadHeader(container);
        if (read == kReadHeaderCannotOpen) {
            return ContainerCheck::ContainerUnreadable;
        }
        if (read != kReadHeaderOk || !SameHeader(back, *written, keyMaterial)) {
            return ContainerCheck::HeaderDiffers;
        }
        decrypt.HasHeader = 1;
        decrypt.UseFeal = (back.Algorithms & qav::kAlgorithmFeal) != 0;
        decrypt.UseDes = (back.Algorithms & qav::kAlgorithmDes) != 0;
        decrypt.UseIdea = (back.Algorithms & qav::kAlgorithmIdea) != 0;
        decrypt.FealRounds = back.Rounds[0];
        decrypt.ChainMode = back.ChainMode;
        payloadOffset = back.HeaderSize();
        plainLength = back.DataLength;
        payloadSize = (plainLength + 7) / 8 * 8;
    } else {
        decrypt.HasHeader = 0;
        payloadSize = (plainLength / 8 + 1) * 8;
    }
    if (containerSize < 0 || sourceSize < 0 || sourceSize != plainLength ||
        containerSize != payloadOffset + payloadSize) {
        return ContainerCheck::LengthDiffers;
    }
    if (::lseek(containerFd.get(), off_t(payloadOffset), SEEK_SET) != off_t(payloadOffset)) {
        return ContainerCheck::ContainerUnreadable;
    }

    return CompareDeciphered(containerFd.get(), sourceFd, decrypt, payloadSize, plainLength,
                             written == nullptr, job, host);
}

const char* ContainerCheckText(ContainerCheck check)
{
    switch (check) {
    case ContainerCheck::Match:
        return "";
    case ContainerCheck::ContainerUnreadable:
        return "暗号化したﾌｧｲﾙが読み戻せません";
    case ContainerCheck::SourceUnreadable:
        return "元ﾌｧｲﾙが読めません";
    case ContainerCheck::HeaderDiffers:
        return "読み戻したﾍｯﾀﾞが書き込んだ内容と一致しません";
    case ContainerCheck::LengthDiffers:
        return "ﾌｧｲﾙの長さが一致しません (処理中に元ﾌｧｲﾙが変更された可能性があります)";
    case ContainerCheck::DataDiffers:
        return "復号したﾃﾞｰﾀが元ﾌｧｲﾙと一致しません";
    case ContainerCheck::Cancelled:
        return "中止されました";
    }
    return "";
}

} // namespace tessaro::container
