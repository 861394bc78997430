#pragma once

#include "container/job/JobHost.h"

#include <optional>
#include <string>
#include <vector>

// The command line of tessaro-cli, parsed into the settings of a run.
namespace tessaro::cli {

enum class Command
{
    Help,
    Version, // the program's name and version
    Run,     // encrypt, decrypt or auto
    Info,    // show what the file information page shows
    Test,    // check containers without writing anything
};

enum class KeySource
{
    Terminal, // asked for without echo
    Stdin,    // the first line of standard input
    File,     // the key file method
};

struct CliOptions
{
    Command command = Command::Help;
    container::JobSettings settings; // the first start's, then what the options set
    KeySource keySource = KeySource::Terminal;
    // Files worked on at once (--jobs); 0: as many as the CPUs the process
    // may use.
    int jobs = 0;
    std::vector<std::string> paths;
    bool porcelain = false; // one tab-separated line per file on standard output
    bool tree = false;      // outputs keep their place under the named directory
};

// Parses `args` (without the program name). On a usage error returns nothing
// and sets `error` to a message for the user.
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args,
                                           std::string& error);

// The text of --help.
std::string HelpText();

// The text of --version: the program's name and version on one line.
std::string VersionText();

} // namespace tessaro::cli
