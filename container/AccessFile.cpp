#include "AccessFile.h"

#include "QavFormat.h"

#include <cstdio>
#include <ctime>

namespace tessaro::container {

bool AccessFile::ReadForDisplay(int& typeCode)
{
    std::FILE* file = std::fopen(Path.c_str(), "rb");
    if (!file) {
        typeCode = qav::kTypeCodeOther;
        return true;
    }
    char magic[qav::kMagicSize];
    const size_t n = std::fread(magic, 1, sizeof magic, file);
    std::fclose(file);
    const std::string_view text(magic, n);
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
    if (int64_t(t) != time || !::localtime_r(&t, &local)) {
        return "--/--/-- --:--:--";
    }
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
