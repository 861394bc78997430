/*
 * Runs archiver commands behind a C interface and turns each outcome into a result code plus a
 * message in the caller's buffer. Unlha and UnlhaEx differ only in the cancel check they hand to
 * RunCommand, which parses the command line, dispatches on its kind and maps the resulting Status.
 * UnlhaTestMemory has no command line to parse, so it does the same mapping itself around the
 * in-memory test.
 */
#include "Unlha.h"

#include "CommandLine.h"
#include "Compress.h"
#include "Expand.h"

#include <cstring>
#include <exception>
#include <string>

namespace {

// Copies as much of `text` as fits, never cutting a UTF-8 character, and
// ends it with a NUL.
void WriteMessage(char* output, unsigned long size, const std::string& text)
{
    if (output == nullptr || size == 0) {
        return;
    }
    // One byte is kept back for the NUL. If the cut falls on a continuation byte (10xxxxxx), n
    // moves back to the start of that character: "aé" (61 C3 A9) with size 3 starts at n = 2, sees
    // A9, and ends at n = 1, giving "a".
    size_t n = std::min<size_t>(text.size(), size - 1);
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    std::memcpy(output, text.data(), n);
    output[n] = '\0';
}

int RunCommand(const char* commandLine, char* output, unsigned long outputSize,
               const tessaro::unlha::CancelCheck& cancelled)
{
    using namespace tessaro::unlha;
    // The callers use a C interface, so an exception must not leave this function; both handlers
    // fall through to kUnlhaInternalError at the end.
    try {
        if (commandLine == nullptr) {
            WriteMessage(output, outputSize, "no command line");
            return kUnlhaBadCommand;
        }
        Command command;
        std::string error;
        if (!ParseCommandLine(commandLine, command, error)) {
            WriteMessage(output, outputSize, error);
            return kUnlhaBadCommand;
        }
        Status status;
        // Each case sets the code its own kind of failure returns; this value stays only if no
        // case matches.
        int failure = kUnlhaInternalError;
        switch (command.kind) {
        case Command::Kind::Compress:
            status = CompressFile(command.archive, command.source, cancelled);
            failure = kUnlhaCompressFailed;
            break;
        case Command::Kind::Expand:
            status =
                ExpandArchive(command.archive, command.outputDir, command.renameTaken, cancelled);
            failure = kUnlhaExpandFailed;
            break;
        case Command::Kind::Compare:
            status = CompareArchive(command.archive, command.source, cancelled);
            failure = kUnlhaCompareFailed;
            break;
        }
        WriteMessage(output, outputSize, status.message);
        // Tested before ok, because a cancelled Status also has ok false and would otherwise be
        // reported as an ordinary failure.
        if (status.cancelled) {
            return kUnlhaCancelled;
        }
        return status.ok ? kUnlhaOk : failure;
    } catch (const std::exception& e) {
        WriteMessage(output, outputSize, std::string("internal error: ") + e.what());
    } catch (...) {
        WriteMessage(output, outputSize, "internal error");
    }
    return kUnlhaInternalError;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
Unlha(void* /*window*/, const char* commandLine, char* output, unsigned long outputSize)
{
    return RunCommand(commandLine, output, outputSize, {});
}

extern "C" __attribute__((visibility("default"))) int
UnlhaEx(void* /*window*/, const char* commandLine, char* output, unsigned long outputSize,
        int (*cancelled)(void* context), void* context)
{
    tessaro::unlha::CancelCheck check;
    // A null callback leaves check empty, which IsCancelled tests for before calling. The context
    // is held as a bare pointer and must stay valid until the command returns.
    if (cancelled != nullptr) {
        check = [cancelled, context] { return cancelled(context) != 0; };
    }
    return RunCommand(commandLine, output, outputSize, check);
}

extern "C" __attribute__((visibility("default"))) int
UnlhaTestMemory(void* /*window*/, const void* archive, unsigned long long archiveSize, char* output,
                unsigned long outputSize, int (*cancelled)(void* context), void* context)
{
    using namespace tessaro::unlha;
    try {
        CancelCheck check;
        if (cancelled != nullptr) {
            check = [cancelled, context] { return cancelled(context) != 0; };
        }
        const Status status =
            TestArchiveInMemory(static_cast<const uint8_t*>(archive), archiveSize, check);
        WriteMessage(output, outputSize, status.message);
        if (status.cancelled) {
            return kUnlhaCancelled;
        }
        // A bad archive shares its code with a failed comparison; only the message tells the
        // reason.
        return status.ok ? kUnlhaOk : kUnlhaCompareFailed;
    } catch (const std::exception& e) {
        WriteMessage(output, outputSize, std::string("internal error: ") + e.what());
    } catch (...) {
        WriteMessage(output, outputSize, "internal error");
    }
    return kUnlhaInternalError;
}
