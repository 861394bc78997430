/*
 * Tells containers from other files by their leading magic bytes and formats times for the file
 * list. The display reads set a type code, which TypeText turns into the list's text, while
 * TimeText keeps the text made from the record's own TimeStamp. A file that cannot be opened still
 * gets a type code, so the caller has a value either way.
 */
#include "AccessFile.h"

#include "QavFormat.h"
#include "platform/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tessaro::container {

bool AccessFile::ReadForDisplay(int& typeCode)
{
    return ReadForDisplayAt(AT_FDCWD, Path.c_str(), typeCode);
}

bool AccessFile::ReadForDisplayAt(int directoryFd, const char* name, int& typeCode)
{
    // A plain descriptor: a buffered stream would allocate and look up the
    // file's block size for five bytes, for each of many thousand files.
    const int fd = ::openat(directoryFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        typeCode = qav::kTypeCodeOther;
        return true;
    }
    char magic[qav::kMagicSize];
    ssize_t n = platform::ReadSome(fd, magic, sizeof magic);
    ::close(fd);
    // A failed read counts as zero bytes, which match neither magic: the file is typed as other,
    // yet the result stays false because it could be opened.
    if (n < 0) {
        n = 0;
    }
    const std::string_view text(magic, size_t(n));
    typeCode = text == qav::kMagicV1 || text == qav::kMagicV2 ? qav::kTypeCodeContainer
                                                              : qav::kTypeCodeOther;
    if (typeCode == qav::kTypeCodeContainer && ReadHeader(Path) == kReadHeaderTruncated) {
        typeCode = qav::kTypeCodeOther;
    }
    return false;
}

const std::string& AccessFile::TimeText()
{
    TimeBuffer = FormatTimeText(TimeStamp);
    return TimeBuffer;
}

std::string FormatTimeText(int64_t time)
{
    const auto t = std::time_t(time);
    std::tm local{};
    // A time that time_t cannot hold, or that has no local calendar form, gives the placeholder
    // rather than a wrapped date.
    if (int64_t(t) != time || !::localtime_r(&t, &local)) {
        return "--/--/-- --:--:--";
    }
    // 2024 gives 24. Before year 0 the remainder is negative, so its sign is dropped when
    // printing.
    const int year = (local.tm_year + 1900) % 100;
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", year < 0 ? -year : year,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string_view TypeText(int typeCode)
{
    return typeCode == qav::kTypeCodeContainer ? qav::kTypeTextContainer : qav::kTypeTextOther;
}

} // namespace tessaro::container
