/*
 * Writes a one-member archive in a single pass over the source. The header has to stand before the
 * data but needs the sizes and CRC known only after it, so CompressFile first writes a provisional
 * header, lets EncodeData stream the compressed data behind it, and then writes the final header
 * over the first. All of this happens in a temporary file that TempFile removes on every return
 * before the rename.
 */
#include "Compress.h"

#include "Crc16.h"
#include "FileUtil.h"
#include "Lh5Encoder.h"
#include "LhaHeader.h"
#include "base/UniqueFd.h"
#include "platform/Cp932.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaro::unlha {
namespace {

constexpr size_t kReadChunk = size_t{1} << 18;

using Fd = base::UniqueFd;

// The temporary archive, removed unless it was renamed into place.
class TempFile
{
public:
    ~TempFile()
    {
        if (!path.empty()) {
            ::unlink(path.c_str());
        }
    }
    // Empty means there is nothing to remove, both before the file exists and after the rename.
    std::string path;
};

// Opens the source: a regular file below 4 GiB that the archive does not
// replace.
Status OpenSource(const std::string& sourcePath, const std::string& archivePath, Fd& source,
                  struct stat& sourceStat)
{
    if (Status opened = OpenRegularBelowLimit(sourcePath, source, sourceStat); !opened.ok) {
        return opened;
    }
    struct stat archiveStat
    {
    };
    // Device and inode together identify a file, so another spelling of the path, or a link, is
    // recognised too. An archive that does not exist yet makes stat fail and passes.
    if (::stat(archivePath.c_str(), &archiveStat) == 0 && archiveStat.st_dev == sourceStat.st_dev &&
        archiveStat.st_ino == sourceStat.st_ino) {
        return Status::Failure("the archive would replace its own source");
    }
    return Status::Success();
}

// What the member's data came to: the source's length and CRC, and the
// length of its compressed data.
struct EncodedData
{
    Crc16 crc;
    uint64_t original = 0;
    uint64_t compressed = 0;
};

// Compresses the source into `out` behind a header of `headerSize` bytes.
Status EncodeData(int out, int source, const std::string& sourcePath, const std::string& writeError,
                  size_t headerSize, const CancelCheck& cancelled, EncodedData& data)
{
    int sinkErrno = 0;
    // The whole archive must stay below 4 GiB, or it could not be expanded.
    const uint64_t dataLimit = kSizeLimit - headerSize - 1;
    Lh5Encoder encoder([&](const uint8_t* bytes, size_t size) {
        data.compressed += size;
        // The limit leaves room for the header and the one-byte end mark. With a 50-byte header it
        // is kSizeLimit - 51, the most data let through is kSizeLimit - 52, and the archive comes
        // to kSizeLimit - 1 bytes.
        if (data.compressed >= dataLimit) {
            sinkErrno = EFBIG;
            return false;
        }
        if (!WriteAll(out, bytes, size)) {
            sinkErrno = errno;
            return false;
        }
        return true;
    });
    std::vector<uint8_t> chunk(kReadChunk);
    while (true) {
        const long n = ReadSome(source, chunk.data(), chunk.size());
        if (n < 0) {
            return Status::Failure(WithCause("cannot read \"" + sourcePath + "\"", errno));
        }
        if (n == 0) {
            break;
        }
        data.original += static_cast<uint64_t>(n);
        if (data.original >= kSizeLimit) {
            return Status::Failure("\"" + sourcePath + "\" grew to 4 GiB or more while read");
        }
        data.crc.Update(chunk.data(), static_cast<size_t>(n));
        if (!encoder.Write(chunk.data(), static_cast<size_t>(n))) {
            return Status::Failure(WithCause(writeError, sinkErrno));
        }
        if (IsCancelled(cancelled)) {
            return Status::Cancelled();
        }
    }
    // The encoder may hold data back until Finish, so the sink can fail here as well.
    if (!encoder.Finish()) {
        return Status::Failure(WithCause(writeError, sinkErrno));
    }
    return Status::Success();
}

} // namespace

Status CompressFile(const std::string& archivePath, const std::string& sourcePath,
                    const CancelCheck& cancelled)
{
    const std::string sourceName = FileNameOf(sourcePath);
    const std::string archiveName = FileNameOf(archivePath);
    if (sourceName.empty() || archiveName.empty()) {
        return Status::Failure("compress: a path names no file");
    }
    Fd source;
    struct stat sourceStat
    {
    };
    if (Status opened = OpenSource(sourcePath, archivePath, source, sourceStat); !opened.ok) {
        return opened;
    }

    MemberHeader header;
    header.name = platform::Utf8ToCp932(sourceName);
    header.modified = static_cast<uint32_t>(
        std::clamp<int64_t>(sourceStat.st_mtim.tv_sec, 0, int64_t{0xFFFFFFFF}));
    // This first header has no sizes or CRC yet and only holds the room. The second one is written
    // over it from offset 0, so both must come out at the same length; the name and time do not
    // change in between.
    std::vector<uint8_t> headerBytes = EncodeLevel2Header(header);
    // A level-2 header stores its own length in 16 bits.
    if (headerBytes.size() > 0xFFFF) {
        return Status::Failure("file name too long for an archive header");
    }

    TempFile temp;
    std::string pattern = DirectoryOf(archivePath) + "/." + archiveName + ".XXXXXX";
    // mkostemp replaces the X's in pattern with the name it made. Being in the archive's directory
    // keeps the file on the same file system, which rename needs.
    Fd out(::mkostemp(pattern.data(), O_CLOEXEC));
    if (out.get() < 0) {
        return Status::Failure(
            WithCause("cannot create a file beside \"" + archivePath + "\"", errno));
    }
    temp.path = pattern;
    const std::string writeError = "cannot write \"" + temp.path + "\"";

    if (!WriteAll(out.get(), headerBytes.data(), headerBytes.size())) {
        return Status::Failure(WithCause(writeError, errno));
    }
    EncodedData data;
    if (Status encoded = EncodeData(out.get(), source.get(), sourcePath, writeError,
                                    headerBytes.size(), cancelled, data);
        !encoded.ok) {
        return encoded;
    }

    // EncodeData kept both counts below the 4 GiB limit, so the casts to 32 bits lose nothing.
    header.compressedSize = static_cast<uint32_t>(data.compressed);
    header.originalSize = static_cast<uint32_t>(data.original);
    header.dataCrc = data.crc.Value();
    headerBytes = EncodeLevel2Header(header);
    const uint8_t endMark = 0;
    // The write position is still behind the data, so the end mark lands there; WriteAllAt then
    // replaces the header at offset 0. Sync and close come before the rename so that their errors
    // still leave an older archive untouched.
    if (!WriteAll(out.get(), &endMark, 1) ||
        !platform::WriteAllAt(out.get(), headerBytes.data(), headerBytes.size(), 0) ||
        ::fsync(out.get()) != 0 || !out.Close()) {
        return Status::Failure(WithCause(writeError, errno));
    }
    if (::rename(temp.path.c_str(), archivePath.c_str()) != 0) {
        return Status::Failure(
            WithCause("cannot rename the archive to \"" + archivePath + "\"", errno));
    }
    temp.path.clear();

    char summary[64];
    std::snprintf(summary, sizeof summary, ": %llu -> %llu bytes",
                  static_cast<unsigned long long>(data.original),
                  static_cast<unsigned long long>(data.compressed));
    return Status::Success("compressed \"" + sourcePath + "\"" + summary);
}

} // namespace tessaro::unlha
