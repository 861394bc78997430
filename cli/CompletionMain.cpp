// cli_bash_completion: prints the bash completion of tessaro-cli, made from
// its option table (run when it is built; its output is installed).
#include "OptionTexts.h"

#include <cstdio>

int main()
{
    const std::string script = tessaro::cli::BashCompletionScript();
    return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
