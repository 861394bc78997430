#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line of Tessaro: paths to register, or --help and --version,
// which are answered on the terminal before anything needs a display.
namespace tessaro::ui {

struct StartArguments
{
    enum class Action
    {
        Window,  // open the window (or hand the paths to the one open)
        Help,    // print the usage and end
        Version, // print the version and end
    };
    Action action = Action::Window;
    // The paths as the system gave them: their bytes, which need not be
    // UTF-8. After "--" every argument is a path, "--help" included.
    std::vector<std::string> paths;
};

// Reads argv[1..argc). With `qtOptionsLeft` the options that Qt takes for
// itself (-platform NAME, -style NAME, -reverse, ...) are still there and are
// passed over, as the application object will take them; without it they
// have been taken out already.
StartArguments ReadStartArguments(int argc, char** argv, bool qtOptionsLeft);

// `paths` with each relative one made absolute against the current
// directory (an empty one stays empty); nullopt when a relative path is given
// and the current directory cannot be told.
std::optional<std::vector<std::string>> AbsolutePaths(const std::vector<std::string>& paths);

std::string HelpText();
std::string VersionText();

} // namespace tessaro::ui
