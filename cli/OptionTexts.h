#pragma once

#include <string>

// Texts made from the option table, so that none of them can say other
// options than the command line takes: the bash completion of tessaro-cli
// and the OPTIONS section of its manual page. (The help is HelpText.)
namespace tessaro::cli {

// A bash completion script for tessaro-cli (the function _tessaro_cli, bound
// by `complete`): its commands, the options each command takes, and the
// values of those that take one.
std::string BashCompletionScript();

// The options as entries of a manual page in roff: a subsection per group
// of the help, a tagged paragraph (.TP) per option.
std::string ManOptionsRoff();

} // namespace tessaro::cli
