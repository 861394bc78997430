#pragma once

#include <filesystem>
#include <vector>

// Finding and binding the LHA archiver library, libunlha32.so, at run time.
namespace tessaro::container {

// The library's entry point: runs an archiver command line; 0 on success.
// At most `outputSize` bytes of message are written to `output`.
using UnlhaFunction = int (*)(void* window, const char* commandLine, char* output,
                              unsigned long outputSize);

// The same with a way to stop a long command: the archiver calls
// `cancelled(context)` now and then and stops, leaving nothing behind, with
// kArchiverCancelled once it returns non-zero.
using UnlhaExFunction = int (*)(void* window, const char* commandLine, char* output,
                                unsigned long outputSize, int (*cancelled)(void* context),
                                void* context);

// Checks an archive held in memory, writing nothing (every member's length and
// CRC); 0 when it is sound. `cancelled` as for UnlhaExFunction.
using UnlhaTestMemoryFunction = int (*)(void* window, const void* archive,
                                        unsigned long long archiveSize, char* output,
                                        unsigned long outputSize, int (*cancelled)(void* context),
                                        void* context);

// What UnlhaEx returns for a command that was stopped.
inline constexpr int kArchiverCancelled = 5;

inline constexpr const char* kArchiverFileName = "libunlha32.so";
// Names another directory to look in first (tests of a missing library).
inline constexpr const char* kArchiverDirVariable = "TESSARO_ARCHIVER_DIR";

// Where the library is looked for, in order: the directory the environment
// variable names, the program's own directory, the install location relative
// to the program's directory (bin/../lib/tessaro), the absolute install
// location. Never the current directory.
std::vector<std::filesystem::path> ArchiverSearchDirectories();

// Loads the library (it then stays loaded until the program ends) and binds
// `Unlha`. Null when the library cannot be loaded or lacks the entry point;
// `loaded` then tells which.
UnlhaFunction BindArchiver(bool* loaded = nullptr);

// The same for `UnlhaEx`.
UnlhaExFunction BindArchiverEx(bool* loaded = nullptr);

// The same for `UnlhaTestMemory`.
UnlhaTestMemoryFunction BindArchiverTestMemory(bool* loaded = nullptr);

// Whether the file `path` begins as an LHA archive does ("-lh?-" at its third
// byte), as the expansion of a decrypted file looks for it. False also when
// it cannot be read or is no regular file.
bool IsLhaArchive(const std::filesystem::path& path);

} // namespace tessaro::container
