#pragma once

#include "container/job/JobHost.h"
#include "container/registration/DirectoryScan.h"

#include <cstdio>
#include <string>
#include <string_view>

// The report for scripts (--porcelain): one line per file on standard
// output, four fields separated by tabs:
//   OUTCOME <TAB> PATH <TAB> OUTPUT <TAB> REASON <LF>
// OUTCOME is one of the fixed words below; OUTPUT is empty when nothing was
// written; REASON a fixed word of lower-case letters and hyphens. In PATH and
// OUTPUT a backslash is written "\\", a tab "\t", a line feed "\n", a
// carriage return "\r" and any other byte below 0x20 or 0x7f as "\xHH" (two
// lower-case hexadecimal digits); all other bytes as they are. So a line
// never holds a tab or line break of a name, and `printf '%b'` gives the
// name back. The format stays as it is: new words may be added, never
// changed.
namespace tessaro::cli {

inline constexpr std::string_view kOutcomeEncrypted = "encrypted";
inline constexpr std::string_view kOutcomeDecrypted = "decrypted";
inline constexpr std::string_view kOutcomeTested = "tested";
inline constexpr std::string_view kOutcomeSkipped = "skipped";
inline constexpr std::string_view kOutcomeFailed = "failed";
inline constexpr std::string_view kOutcomeKept = "kept";

// A path as a field: the escapes above.
std::string PorcelainField(std::string_view path);

// A path or name for a line on standard error or the progress line: its
// control bytes escaped as above (a backslash stays as it is), and so are the
// C1 controls a terminal takes from UTF-8 (U+0080 to U+009F, "\xc2\xHH"): an
// escape sequence in a name never retitles or repaints the terminal.
std::string Escaped(std::string_view path);

// A message of several lines (which may quote names) on one line of
// standard error: its line breaks become blanks, any other control byte is
// escaped as above.
std::string OneLine(std::string_view text);

// The line of one file; nothing when `out` is null (no --porcelain).
void PrintPorcelain(std::FILE* out, std::string_view outcome, std::string_view path,
                    std::string_view output, std::string_view reason);

// The reason word of a row the file job left (outcomes other than Encrypted
// and Decrypted, which have "ok").
std::string_view RowReasonCode(container::RowOutcome outcome, const container::RowReason& reason);

// The reason word of a run's result code.
std::string_view ResultReasonCode(container::FileJobResult result);

// The reason word of a path that a registration passed over.
std::string_view PassOverReasonCode(container::PassOverReason reason);

} // namespace tessaro::cli
