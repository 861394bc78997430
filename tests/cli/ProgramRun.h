#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Running a program of the project as a script would: through pipes, without
// a controlling terminal, with a time limit.
namespace tessaro::test {

struct ProgramOutcome
{
    int status = -1; // the exit status; -1 when a signal ended the program
    int signal = 0;  // the signal that ended it, else 0
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] a program path) in `cwd` with `input` on standard
// input, in a session of its own; standard output and error come back through
// pipes (so a file-size limit hits files only), in the locale C.UTF-8 (LC_ALL).
// `setup` runs in the child
// just before the program starts (limits, environment). A program that
// writes nothing for 60 s is killed, so a hang fails the test instead of
// hanging it. `killWhen`, asked whenever standard output or error has grown
// (with standard output), ends the program with SIGKILL once it says so (a
// crash or power cut at that point).
ProgramOutcome RunProgram(const std::vector<std::string>& argv, const std::string& input,
                          const std::filesystem::path& cwd, const std::function<void()>& setup = {},
                          const std::function<bool(const std::string& out)>& killWhen = {});

} // namespace tessaro::test
