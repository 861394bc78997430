#pragma once

// The entry points of libunlha32.so, looked up by name at run time.
//
// `Unlha` runs one archiver command (see CommandLine.h) and returns 0 on
// success, anything else on failure (UnlhaResult). A message of at most
// `outputSize` bytes, NUL included, is written to `output`; nothing when
// `outputSize` is 0. `window` is accepted for the caller's sake and not used.
extern "C" int Unlha(void* window, const char* commandLine, char* output, unsigned long outputSize);

// `Unlha` for a caller that may want a long command stopped: `cancelled` is
// called with `context` now and then (about every 256 KiB of data); when it
// returns non-zero the command stops, leaves nothing behind and returns
// kUnlhaCancelled. A null `cancelled` is never called.
extern "C" int UnlhaEx(void* window, const char* commandLine, char* output,
                       unsigned long outputSize, int (*cancelled)(void* context), void* context);

// Checks an archive held in memory without writing anything: every header as
// an expansion checks it, and every member expanded to its end with its
// recorded length and CRC-16 (the expansion is thrown away as it is made).
// kUnlhaOk when all are good, kUnlhaCompareFailed with the reason in `output`
// otherwise; `cancelled` as for UnlhaEx.
extern "C" int UnlhaTestMemory(void* window, const void* archive, unsigned long long archiveSize,
                               char* output, unsigned long outputSize,
                               int (*cancelled)(void* context), void* context);

// Results of the entry points.
enum UnlhaResult : int
{
    kUnlhaOk = 0,
    kUnlhaBadCommand = 1,
    kUnlhaCompressFailed = 2,
    kUnlhaExpandFailed = 3,
    kUnlhaInternalError = 4,
    kUnlhaCancelled = 5,
    kUnlhaCompareFailed = 6, // the archive does not hold exactly the file, or cannot be read
};
