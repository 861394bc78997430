#pragma once

namespace tessaro::cli {

// Exit statuses beyond the file job's result codes 0 to 9.
inline constexpr int kExitUsage = 10;
inline constexpr int kExitPassedOver = 11;
inline constexpr int kExitInterrupted = 130;

// The whole command: parses, registers, reads the key, runs the file job and
// reports. Returns the exit status.
int RunCli(int argc, char** argv);

} // namespace tessaro::cli
