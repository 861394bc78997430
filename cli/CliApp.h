#pragma once

namespace tessaro::cli {

// Exit statuses: the file job's result codes 0 to 9 (FileJobResult), and
// these beyond them.
enum ExitStatus : int
{
    kExitOk = 0,
    kExitUsage = 10,        // the command line or the key cannot be used
    kExitPassedOver = 11,   // some file was passed over, or a source stays
    kExitInterrupted = 130, // a signal stopped the run
};

// The whole command: parses, registers, reads the key, runs the file job and
// reports. Returns the exit status.
int RunCli(int argc, char** argv);

} // namespace tessaro::cli
