// cli_options_roff: prints the OPTIONS section of the manual page of
// tessaro-cli in roff, made from its option table (used when the page is
// built; not installed).
#include "OptionTexts.h"

#include <cstdio>

int main()
{
    const std::string roff = tessaro::cli::ManOptionsRoff();
    return std::fwrite(roff.data(), 1, roff.size(), stdout) == roff.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
