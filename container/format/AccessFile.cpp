#include "AccessFile.h"

#include "QavFormat.h"
#include "platform/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tessaro::container {

bool ReadFileStart(int directoryFd, const char* name, size_t size, FileStart& start)
{
    start = FileStart{};
    // A plain descriptor: a buffered stream would allocate and look up the
    // file's block size for five bytes, for each of many thousand files. No
    // terminal is taken over, and no wait on a FIFO that took a file's place.
    const int fd = ::openat(directoryFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const ssize_t n =
        platform::ReadSome(fd, start.bytes.data(), std::min(size, start.bytes.size()));
    ::close(fd);
    start.length = uint8_t(n > 0 ? n : 0);
    return true;
}

bool AccessFile::ReadForDisplay(int& typeCode)
{
    FileStart start;
    if (!ReadFileStart(AT_FDCWD, Path.c_str(), qav::kMagicSize, start)) {
        typeCode = qav::kTypeCodeOther;
        return true;
    }
    ClassifyStart(start.Text(), typeCode);
    return false;
}

void AccessFile::ClassifyStart(std::string_view start, int& typeCode)
{
    typeCode = start == qav::kMagicV1 || start == qav::kMagicV2 ? qav::kTypeCodeContainer
                                                                : qav::kTypeCodeOther;
    if (typeCode == qav::kTypeCodeContainer && ReadHeader(Path) == kReadHeaderTruncated) {
        typeCode = qav::kTypeCodeOther;
    }
}

const std::string& AccessFile::TimeText()
{
    TimeBuffer = FormatTimeText(TimeStamp);
    return TimeBuffer;
}

namespace {

// Two decimal digits of `value` (0 to 99) at `out`.
void TwoDigits(char* out, int value)
{
    out[0] = char('0' + value / 10);
    out[1] = char('0' + value % 10);
}

} // namespace

std::string FormatTimeText(int64_t time)
{
    const auto t = std::time_t(time);
    std::tm local{};
    if (int64_t(t) != time || !::localtime_r(&t, &local)) {
        return "--/--/-- --:--:--";
    }
    // Written digit by digit: a scan formats one time for each of many
    // thousand rows. Every field is within 0..99 here (a second may be 60).
    const int year = (local.tm_year + 1900) % 100;
    char text[] = "yy/mm/dd hh:mm:ss";
    TwoDigits(text, year < 0 ? -year : year);
    TwoDigits(text + 3, local.tm_mon + 1);
    TwoDigits(text + 6, local.tm_mday);
    TwoDigits(text + 9, local.tm_hour);
    TwoDigits(text + 12, local.tm_min);
    TwoDigits(text + 15, local.tm_sec);
    return std::string(text, sizeof text - 1);
}

std::string_view TypeText(int typeCode)
{
    return typeCode == qav::kTypeCodeContainer ? qav::kTypeTextContainer : qav::kTypeTextOther;
}

} // namespace tessaro::container
