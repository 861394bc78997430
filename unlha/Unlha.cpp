#include "Unlha.h"

#include "CommandLine.h"
#include "Compress.h"
#include "Expand.h"

#include <cstring>
#include <exception>
#include <string>

namespace {

enum Result : int
{
    kOk = 0,
    kBadCommand = 1,
    kCompressFailed = 2,
    kExpandFailed = 3,
    kInternalError = 4,
};

// Copies as much of `text` as fits, never cutting a UTF-8 character, and
// ends it with a NUL.
void WriteMessage(char* output, unsigned long size, const std::string& text)
{
    if (output == nullptr || size == 0) {
        return;
    }
    size_t n = std::min<size_t>(text.size(), size - 1);
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    std::memcpy(output, text.data(), n);
    output[n] = '\0';
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
Unlha(void* /*window*/, const char* commandLine, char* output, unsigned long outputSize)
{
    using namespace tessaro::unlha;
    try {
        if (commandLine == nullptr) {
            WriteMessage(output, outputSize, "no command line");
            return kBadCommand;
        }
        Command command;
        std::string error;
        if (!ParseCommandLine(commandLine, command, error)) {
            WriteMessage(output, outputSize, error);
            return kBadCommand;
        }
        const bool compress = command.kind == Command::Kind::Compress;
        const Status status =
            compress ? CompressFile(command.archive, command.source)
                     : ExpandArchive(command.archive, command.outputDir, command.renameTaken);
        WriteMessage(output, outputSize, status.message);
        if (!status.ok) {
            return compress ? kCompressFailed : kExpandFailed;
        }
        return kOk;
    } catch (const std::exception& e) {
        WriteMessage(output, outputSize, std::string("internal error: ") + e.what());
    } catch (...) {
        WriteMessage(output, outputSize, "internal error");
    }
    return kInternalError;
}
