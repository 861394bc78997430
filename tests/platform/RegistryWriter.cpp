// A helper for the registry tests: writes one integer into the program key of
// a registry file, so that a test can run the write under a fault shim.
//   registry_writer <file> <value name> <number>
// Exit code 0 when written, 1 when the write failed (the detail on stderr).
#include "platform/Registry.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: registry_writer <file> <value name> <number>\n");
        return 2;
    }
    tessaro::platform::Registry reg(argv[1]);
    auto status = reg.OpenKey("\\Software\\HarrowbyWorks\\Tessaro", true);
    if (status.ok()) {
        status = reg.WriteInteger(argv[2], std::atoi(argv[3]));
    }
    if (!status.ok()) {
        std::fprintf(stderr, "%s\n", status.error().detail.c_str());
        return 1;
    }
    return 0;
}
