/*
 * Converts a version-1 container header between its bytes and its fields, and judges whether the
 * fields fit together and match the file's size. ReadHeader fills the fields from a file,
 * HeaderBytes lays them out again at the same offsets for WriteHeader, and CheckHeader tests them
 * afterwards. An enciphered name stays as stored until GetFileName deciphers it through
 * CryptFileName, which HeaderBytes also uses to encipher it. NameLength sets the size of the name
 * in both directions, so it has to agree with the name held.
 */
#include "QavHeader.h"

#include "QavFormat.h"
#include "base/ByteOrder.h"
#include "base/UniqueFd.h"
#include "engine/Feal.h"
#include "engine/FrozenValues.h"
#include "platform/Cp932.h"
#include "platform/FileIo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>

namespace tessaro::container {
namespace {

// "0x" and two hexadecimal digits.
std::string Hex(uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Reads exactly `size` bytes; false at an end of file or a read error.
bool ReadExactly(int fd, uint8_t* data, size_t size)
{
    return platform::ReadFull(fd, data, size) == ssize_t(size);
}

} // namespace

// Advances by whole characters so that a two-byte one is never split: with a limit of 255 and 254
// bytes taken, a two-byte character next is left out and the result has 254 bytes.
std::string_view Cp932Prefix(std::string_view cp932, size_t limit)
{
    size_t i = 0;
    while (i < cp932.size()) {
        const size_t width = platform::IsCp932LeadByte(uint8_t(cp932[i])) ? 2 : 1;
        if (i + width > limit) {
            break;
        }
        i += width;
    }
    // A lead byte at the very end counts as two and can carry `i` one past the size, hence the
    // minimum.
    return cp932.substr(0, std::min(i, cp932.size()));
}

ReadHeaderResult QavHeader::ReadHeader(const std::filesystem::path& path)
{
    // A FIFO or device is never waited on.
    int error = 0;
    const base::UniqueFd file = platform::OpenRegularFile(path.c_str(), error);
    if (file.get() < 0) {
        return kReadHeaderCannotOpen;
    }
    uint8_t fixed[qav::kFixedHeaderSize];
    // The magic is read on its own so that another version is recognised even in a file shorter
    // than a version-1 header. Fewer than five bytes count as no magic, not as truncated.
    if (!ReadExactly(file.get(), fixed, qav::kMagicSize)) {
        return kReadHeaderNoMagic;
    }
    const std::string_view magic(reinterpret_cast<const char*>(fixed), qav::kMagicSize);
    if (magic == qav::kMagicV2 || magic == qav::kMagicV3) {
        // Version is the only field changed here; the others keep their earlier values, and
        // HeaderSize gives 0 from now on.
        Version = magic == qav::kMagicV2 ? 2 : 3;
        return kReadHeaderOtherVersion;
    }
    if (magic != qav::kMagicV1) {
        return kReadHeaderNoMagic;
    }
    // The whole header is read before any field is set, so a file that ends
    // inside it leaves the object as it was.
    if (!ReadExactly(file.get(), fixed + qav::kMagicSize,
                     qav::kFixedHeaderSize - qav::kMagicSize)) {
        return kReadHeaderTruncated;
    }
    const uint8_t nameLength = fixed[qav::kOffsetNameLength];
    std::string name(nameLength, '\0');
    if (!ReadExactly(file.get(), reinterpret_cast<uint8_t*>(name.data()), nameLength)) {
        return kReadHeaderTruncated;
    }

    Version = 1;
    Flags = fixed[qav::kOffsetFlags];
    HasKeyCheck = (Flags & qav::kFlagKeyCheck) != 0;
    FlagBit1 = (Flags & qav::kFlagBit1) != 0;
    HasFileName = (Flags & qav::kFlagFileName) != 0;
    NameEncrypted = (Flags & qav::kFlagNameEncrypted) != 0;
    Rounds[0] = fixed[qav::kOffsetFealRounds];
    ChainMode = fixed[qav::kOffsetChainMode];
    Algorithms = fixed[qav::kOffsetAlgorithms];
    // A stored 0 stands for FEAL alone. Since the field is replaced, HeaderBytes would write 1 for
    // such a header, not the 0 it was read with.
    if (Algorithms == 0) {
        Algorithms = qav::kAlgorithmFeal;
    }
    KeyCheck[0] = fixed[qav::kOffsetKeyCheck];
    KeyCheck[1] = fixed[qav::kOffsetKeyCheck + 1];
    Fixed1 = fixed[qav::kOffsetFixed1];
    Fixed2 = fixed[qav::kOffsetFixed2];
    // Stored as unsigned bytes but meant as signed: FF FF FF FF becomes -1, which CheckHeader
    // refuses as a data length.
    DataLength = int32_t(base::ReadLe32(fixed + qav::kOffsetDataLength));
    TimeStamp = int32_t(base::ReadLe32(fixed + qav::kOffsetTimeStamp));
    std::memcpy(Reserved.data(), fixed + qav::kOffsetReserved, Reserved.size());
    NameLength = nameLength;
    // Just one of the two name fields is filled; the other is cleared so that no name from an
    // earlier read survives in it.
    if (NameEncrypted) {
        CryptedName = std::move(name);
        FileName.clear();
    } else {
        FileName = std::move(name);
        CryptedName.clear();
    }
    return kReadHeaderOk;
}

std::string QavHeader::HeaderBytes(const engine::KeyMaterial& keyMaterial)
{
    // Refreshes CryptedName from FileName even when the name will be stored plain; NameEncrypted
    // decides below which of the two is written.
    CryptFileName(0, keyMaterial);
    // Rebuilt from the four booleans, so a change to Flags alone is lost, as are bits 4 to 7 of a
    // flags byte that was read.
    Flags = uint8_t((HasKeyCheck ? qav::kFlagKeyCheck : 0) | (FlagBit1 ? qav::kFlagBit1 : 0) |
                    (HasFileName ? qav::kFlagFileName : 0) |
                    (NameEncrypted ? qav::kFlagNameEncrypted : 0));

    std::string bytes(qav::kFixedHeaderSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    std::memcpy(p + qav::kOffsetMagic, qav::kMagicV1.data(), qav::kMagicSize);
    p[qav::kOffsetFlags] = Flags;
    p[qav::kOffsetFealRounds] = Rounds[0];
    p[qav::kOffsetChainMode] = ChainMode;
    p[qav::kOffsetAlgorithms] = Algorithms;
    p[qav::kOffsetKeyCheck] = KeyCheck[0];
    p[qav::kOffsetKeyCheck + 1] = KeyCheck[1];
    p[qav::kOffsetFixed1] = Fixed1;
    p[qav::kOffsetFixed2] = Fixed2;
    base::WriteLe32(p + qav::kOffsetDataLength, uint32_t(DataLength));
    base::WriteLe32(p + qav::kOffsetTimeStamp, uint32_t(TimeStamp));
    std::memcpy(p + qav::kOffsetReserved, Reserved.data(), Reserved.size());
    p[qav::kOffsetNameLength] = NameLength;
    std::string name = NameEncrypted ? CryptedName : FileName;
    // The bytes that follow must number exactly what the length byte says, because the payload's
    // start is computed from it.
    name.resize(NameLength, '\0');
    bytes += name;
    return bytes;
}

WriteHeaderResult QavHeader::WriteHeader(const std::filesystem::path& path,
                                         const engine::KeyMaterial& keyMaterial)
{
    // An existing file is emptied at this point, so the header has to be written before any
    // payload.
    const base::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.get() < 0) {
        return kWriteHeaderFailed;
    }
    const std::string bytes = HeaderBytes(keyMaterial);
    return platform::WriteAll(fd.get(), bytes.data(), bytes.size()) ? kWriteHeaderOk
                                                                    : kWriteHeaderFailed;
}

void QavHeader::SetAlgorithm(int bit, bool on)
{
    if (bit < 0 || bit > 3) {
        return;
    }
    // Bit numbers follow the algorithm masks: switching bit 2 on turns 0x01 into 0x05.
    const auto mask = uint8_t(1u << bit);
    Algorithms = on ? uint8_t(Algorithms | mask) : uint8_t(Algorithms & ~mask);
}

// The cut at 255 bytes keeps the length within its single byte. CryptedName is not touched, so
// with NameEncrypted set GetFileName gives the new name only after CryptFileName(0), which
// HeaderBytes calls, has run.
void QavHeader::SetFileName(std::string_view name)
{
    FileName.assign(Cp932Prefix(name, qav::kMaxNameLength));
    NameLength = uint8_t(FileName.size());
}

// Deciphers anew on each call when the name is enciphered, overwriting FileName. A wrong key is
// not reported; it just yields other bytes.
const std::string& QavHeader::GetFileName(const engine::KeyMaterial& keyMaterial)
{
    if (NameEncrypted) {
        CryptFileName(1, keyMaterial);
    }
    return FileName;
}

// Direction 0 goes from FileName to CryptedName, 1 the other way. Both apply the same keystream
// from the same initial block, so a second pass under the same key restores the name. The length
// stays NameLength, and the header's own rounds and chain mode play no part.
void QavHeader::CryptFileName(int direction, const engine::KeyMaterial& keyMaterial)
{
    if (direction != 0 && direction != 1) {
        return;
    }
    std::string text = direction == 0 ? FileName : CryptedName;
    text.resize(NameLength, '\0');
    engine::FealKeystream keystream(64, keyMaterial.data(), engine::frozen::kFileNameInitialBlock);
    keystream.Apply(reinterpret_cast<uint8_t*>(text.data()), text.size());
    (direction == 0 ? CryptedName : FileName) = std::move(text);
}

int QavHeader::HeaderSize() const
{
    return Version == 1 ? int(qav::kFixedHeaderSize) + NameLength : 0;
}

// Reports the first damage found. The order matters at the end: a negative data length is ruled
// out before it is used to work out the payload's size.
HeaderCheck QavHeader::CheckHeader(int64_t fileSize) const
{
    auto damaged = [](HeaderDamage damage, std::string text) {
        return HeaderCheck{damage, std::move(text)};
    };
    // Every container this program writes has bits 0 to 2 set; bit 3 tells
    // whether the name is enciphered.
    constexpr uint8_t kAlwaysSet = qav::kFlagKeyCheck | qav::kFlagBit1 | qav::kFlagFileName;
    // All three bits must be present: 0x07 and 0x0F pass, 0x05 fails for want of bit 1.
    if ((Flags & kAlwaysSet) != kAlwaysSet) {
        return damaged(HeaderDamage::Flags, "ﾌﾗｸﾞ (" + Hex(Flags) + ") が不正です");
    }
    // Written whatever the ciphers: the index of the rounds list always
    // gives one of the five.
    if (!engine::IsFealRounds(Rounds[0])) {
        return damaged(HeaderDamage::FealRounds,
                       "FEALの段数 (" + std::to_string(Rounds[0]) + ") が不正です");
    }
    if (ChainMode != qav::kChainEcb && ChainMode != qav::kChainCbc) {
        return damaged(HeaderDamage::ChainMode,
                       "連鎖ﾓｰﾄﾞ (" + std::to_string(ChainMode) + ") が不正です");
    }
    // A stored 0 was read as FEAL-N alone.
    constexpr uint8_t kCiphers = qav::kAlgorithmFeal | qav::kAlgorithmDes | qav::kAlgorithmIdea;
    if (Algorithms == 0 || (Algorithms & ~kCiphers) != 0) {
        return damaged(HeaderDamage::Algorithms,
                       "暗号ｱﾙｺﾞﾘｽﾞﾑの指定 (" + Hex(Algorithms) + ") が不正です");
    }
    if (Fixed1 != qav::kFixedValue || Fixed2 != qav::kFixedValue) {
        return damaged(HeaderDamage::FixedBytes, "固定値 (" + std::to_string(Fixed1) + ", " +
                                                     std::to_string(Fixed2) + ") が不正です");
    }
    if (Reserved != std::array<uint8_t, 4>{0, 0, 0, 0}) {
        return damaged(HeaderDamage::Reserved, "予約領域が0ではありません");
    }
    // Every file has a name; a length of 0 would put the payload where the
    // name is.
    if (NameLength == 0) {
        return damaged(HeaderDamage::NoName, "ﾌｧｲﾙ名の長さが0です");
    }
    if (DataLength < 0) {
        return damaged(HeaderDamage::DataLength,
                       "ﾃﾞｰﾀ長 (" + std::to_string(DataLength) + ") が不正です");
    }
    // The payload is whole 8-byte blocks: a data length of 13 needs 16 bytes, so with a 10-byte
    // name the file must have 36 + 16 = 52. The sum is done in 64 bits because adding 7 near the
    // 32-bit maximum would overflow. A file shorter than its header gives a negative payload,
    // which never matches and is shown as 0.
    const int64_t payload = fileSize - HeaderSize();
    if (payload != (int64_t(DataLength) + 7) / 8 * 8) {
        return damaged(HeaderDamage::PayloadLength,
                       "ﾃﾞｰﾀの長さ (" + std::to_string(std::max<int64_t>(payload, 0)) +
                           " ﾊﾞｲﾄ) がﾍｯﾀﾞのﾃﾞｰﾀ長 (" + std::to_string(DataLength) +
                           " ﾊﾞｲﾄ) に合いません");
    }
    return {};
}

} // namespace tessaro::container
