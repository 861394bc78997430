#include "SourceRemoval.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::container {
namespace {

constexpr size_t kWipeBlockSize = 512;

std::array<uint8_t, kWipeBlockSize> WipePattern()
{
    std::array<uint8_t, kWipeBlockSize> block;
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = i % 2 == 0 ? 0x00 : 0xFF;
    }
    return block;
}

} // namespace

bool IsReadOnlyFile(const std::filesystem::path& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

int WipeFile(const std::filesystem::path& path)
{
    // Root may open a file without write permission; the mode decides here.
    if (IsReadOnlyFile(path)) {
        return kWipeCannotOpen;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb+");
    if (!file) {
        return kWipeCannotOpen;
    }
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::printf("in_file_size = %ld\n", length);
    std::fflush(stdout);
    std::fseek(file, 0, SEEK_SET);
    static const std::array<uint8_t, kWipeBlockSize> block = WipePattern();
    for (long remaining = length; remaining > 0; remaining -= long(kWipeBlockSize)) {
        if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) {
            break;
        }
    }
    // Without this the overwrite would usually stay in memory and be thrown
    // away with the deletion that follows, never reaching the old blocks.
    std::fflush(file);
    ::fsync(::fileno(file));
    std::fclose(file);
    return kWipeDone;
}

void RemoveSource(const std::filesystem::path& source, int choice)
{
    if (choice == kRemovalKeep || IsReadOnlyFile(source)) {
        return;
    }
    if (choice == kRemovalWipe) {
        WipeFile(source);
    }
    ::unlink(source.c_str());
}

} // namespace tessaro::container
