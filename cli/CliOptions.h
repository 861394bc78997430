#pragma once

#include "container/job/JobHost.h"

#include <optional>
#include <string>
#include <string_view>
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

// Where an option stands in the help and the manual page.
enum class OptionSection
{
    Cipher,
    Header,
    Output,
    Target,
    Key,
    Script,
    Other,
    Hidden, // refused, never shown
};

// What an option's value is, for completion.
enum class OptionValue
{
    None,      // a flag
    Choice,    // one of its choices
    Number,    // a number
    Directory, // a directory
    File,      // a file
};

// The commands that take an option.
inline constexpr unsigned kForRun = 1; // encrypt, decrypt, auto
inline constexpr unsigned kForTest = 2;
inline constexpr unsigned kForInfo = 4;

// An option as the help, the bash completion and the manual page tell of it,
// from the table the command line is parsed by.
struct OptionDoc
{
    std::string_view name;
    std::string_view alias; // a short form, or empty
    std::string_view value; // the value's placeholder, empty for a flag
    OptionValue valueKind;
    std::string_view choices; // separated by blanks
    unsigned commands;
    OptionSection section;
    std::string_view help; // lines separated by line feeds
};

// Every option shown, in the order of the table.
std::vector<OptionDoc> OptionDocs();

// The text of --help (its list of options made from OptionDocs).
std::string HelpText();

// The text of --version: the program's name and version on one line.
std::string VersionText();

} // namespace tessaro::cli
