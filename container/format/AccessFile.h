#pragma once

#include "QavHeader.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaro::container {

// The first bytes of a file, as a scan read them for the type column: up to
// the magic's length; none when the file is shorter than the magic or could
// not be opened or read.
struct FileStart
{
    std::array<char, 8> bytes{};
    uint8_t length = 0;

    std::string_view Text() const { return {bytes.data(), length}; }
};

// Reads the first `size` bytes (at most FileStart's room) of the file `name`
// in the open directory `directoryFd` (AT_FDCWD for a path) with plain calls:
// open, read, close. False when the file cannot be opened; a failed read
// leaves `start` empty.
bool ReadFileStart(int directoryFd, const char* name, size_t size, FileStart& start);

// One registered file: its header (as read at registration, or as filled by
// an encryption), its path, and its size and modification time when it was
// registered. The registration list's row owns it.
class AccessFile : public QavHeader
{
public:
    explicit AccessFile(std::filesystem::path path) : Path(std::move(path)) {}

    std::filesystem::path Path;
    std::string TimeBuffer;     // what TimeText formatted last
    int64_t RegisteredTime = 0; // seconds since 1970
    int64_t RegisteredSize = 0; // bytes

    // Quick classification at registration: `typeCode` 0 for a container
    // ("QAV01" or "QAV02", whose header is then read), 3 for any other file,
    // a file that ends inside its header included. True only when the file
    // cannot be opened (type code 3).
    bool ReadForDisplay(int& typeCode);
    // The same for a file whose first bytes were read already: `start`
    // holds them (empty when the file could not be opened or read).
    void ClassifyStart(std::string_view start, int& typeCode);

    // TimeStamp as local "yy/mm/dd hh:mm:ss", kept in TimeBuffer.
    const std::string& TimeText();
};

// A time in seconds since 1970 as local "yy/mm/dd hh:mm:ss" (the year by its
// last two digits); "--/--/-- --:--:--" when the calendar cannot hold it.
std::string FormatTimeText(int64_t time);

// The registration list's type text for a type code of ReadForDisplay.
std::string_view TypeText(int typeCode);

} // namespace tessaro::container
