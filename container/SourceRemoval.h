#pragma once

#include <filesystem>

// Removing the source of a processed file: keep it, delete it, or overwrite it
// with a pattern and then delete it.
namespace tessaro::container {

// Items of the source removal radio group.
enum RemovalChoice : int
{
    kRemovalKeep = 0,
    kRemovalDelete = 1,
    kRemovalWipe = 2, // overwrite, then delete
};

// Results of WipeFile.
enum WipeResult : int
{
    kWipeDone = 0,
    kWipeCannotOpen = 1, // missing, read-only, or not openable for reading and writing
};

// True when none of the write permission bits is set in the file's mode. Such
// a file is neither wiped nor deleted, whoever runs the program.
bool IsReadOnlyFile(const std::filesystem::path& path);

// Overwrites the file once, in whole blocks of 512 bytes of 0x00/0xFF (so its
// length grows to the next multiple of 512), and forces the blocks onto the
// disk. Writes "in_file_size = <length>" to standard output.
int WipeFile(const std::filesystem::path& path);

// The removal step after a processed file: index 0 keeps the source, 2 wipes
// it and then deletes it, any other index deletes it. A read-only source stays
// untouched; a deletion that fails is not reported.
void RemoveSource(const std::filesystem::path& source, int choice);

} // namespace tessaro::container
