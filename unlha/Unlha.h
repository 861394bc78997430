#pragma once

// The one entry point of libunlha32.so, looked up by name at run time.
//
// Runs one archiver command (see CommandLine.h) and returns 0 on success,
// anything else on failure. A message of at most `outputSize` bytes, NUL
// included, is written to `output`; nothing when `outputSize` is 0. `window`
// is accepted for the caller's sake and not used.
extern "C" int Unlha(void* window, const char* commandLine, char* output, unsigned long outputSize);
