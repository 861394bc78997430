// tessaro-cli: the file job of Tessaro for scripts and machines without a desktop.
#include "CliApp.h"

int main(int argc, char** argv)
{
    return tessaro::cli::RunCli(argc, argv);
}
