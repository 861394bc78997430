/*
 * Turns file names, messages and result codes into text that keeps to one line. Names for people
 * go through Escaped, directly or by way of OneLine; names for scripts go through PorcelainField,
 * whose output can be decoded again. PrintPorcelain joins four fields into a line and escapes only
 * the two paths among them. The reason functions supply words from fixed literals, and
 * RowReasonCode hands failed rows on to ResultReasonCode. Nothing is kept between calls.
 */
#include "Porcelain.h"

namespace tessaro::cli {

namespace {

// Takes an unsigned char so that the shift yields 0 to 15: 0x1b gives the indexes 1 and 11, hence
// "\x1b".
void AppendHex(std::string& out, unsigned char byte)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
}

} // namespace

std::string Escaped(std::string_view path)
{
    std::string text;
    text.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        // Both bytes of a C1 control are tested together, since 0xc2 also leads printable
        // characters: c2 9b becomes "\xc2\x9b", while c2 a9 passes unchanged. The bound on i + 1
        // keeps a trailing 0xc2 from reading past the end.
        if (byte == 0xc2 && i + 1 < path.size() &&
            static_cast<unsigned char>(path[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(path[i + 1]) <= 0x9f) {
            AppendHex(text, byte);
            // The increment consumes the second byte, which would otherwise be added again by the
            // next round.
            AppendHex(text, static_cast<unsigned char>(path[++i]));
        } else if (path[i] == '\t') {
            text += "\\t";
        } else if (path[i] == '\n') {
            text += "\\n";
        } else if (path[i] == '\r') {
            text += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            AppendHex(text, byte);
        } else {
            text += path[i];
        }
    }
    return text;
}

std::string PorcelainField(std::string_view path)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string field;
    field.reserve(path.size());
    for (const char c : path) {
        // Where char is signed, the bytes of a kanji are negative and would pass the test for
        // below 0x20; the cast keeps them out of it.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            // Doubling keeps decoding unambiguous: a tab gives "\t", but a name holding a real
            // backslash and a t gives "\\t".
            field += "\\\\";
            break;
        case '\t':
            field += "\\t";
            break;
        case '\n':
            field += "\\n";
            break;
        case '\r':
            field += "\\r";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                field += "\\x";
                field += kHex[byte >> 4];
                field += kHex[byte & 0xf];
            } else {
                field += c;
            }
        }
    }
    return field;
}

// Line feeds must be replaced before Escaped runs, or they would come out as a visible "\n". A
// carriage return is not replaced, so "a\r\nb" reads "a\r b" with the \r spelled out.
std::string OneLine(std::string_view text)
{
    std::string flat(text);
    for (char& c : flat) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return Escaped(flat);
}

void PrintPorcelain(std::FILE* out, std::string_view outcome, std::string_view path,
                    std::string_view output, std::string_view reason)
{
    if (!out) {
        return;
    }
    // The outcome and reason go in unescaped, so callers must pass words free of tabs and line
    // breaks. The line is built whole and flushed at once, so a reader on a pipe gets each file's
    // result as it is told.
    const std::string line = std::string(outcome) + "\t" + PorcelainField(path) + "\t" +
                             PorcelainField(output) + "\t" + std::string(reason) + "\n";
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

std::string_view RowReasonCode(container::RowOutcome outcome, const container::RowReason& reason)
{
    using container::RowOutcome;
    switch (outcome) {
    case RowOutcome::Encrypted:
    case RowOutcome::Decrypted:
        return "ok";
    case RowOutcome::NotSelected:
        return "not-selected";
    case RowOutcome::ContainerExcluded:
        return "container-excluded";
    case RowOutcome::NotContainer:
        return "not-container";
    case RowOutcome::NameSkipped:
        return "name-taken";
    case RowOutcome::NameTooLong:
        return "name-too-long";
    case RowOutcome::FileCancelled:
        return "cancelled";
    case RowOutcome::Stopped:
        return "stopped";
    case RowOutcome::Failed:
        return ResultReasonCode(reason.code);
    // Explained rows carry no code that is used here; their word is looked up from the caption
    // below.
    case RowOutcome::Explained:
        break;
    }
    // The file job's message captions for the rows it explains.
    struct CaptionCode
    {
        std::string_view caption;
        std::string_view code;
    };
    static constexpr CaptionCode kCaptions[] = {
        {"ﾍｯﾀﾞｴﾗｰ", "damaged"},
        {"ﾍｯﾀﾞﾊﾞｰｼﾞｮﾝｴﾗｰ", "version"},
        {"ヘッダ形式エラー", "unknown-format"},
        {"検証エラー", "check-failed"},
        {"ﾌｧｲﾙサイズエラー", "too-large"},
        {"出力先ｴﾗｰ", "output-place"},
    };
    for (const CaptionCode& c : kCaptions) {
        // The match is byte for byte, half-width kana included: a caption reworded where it is
        // made falls through to "explained" until this table follows.
        if (reason.caption == c.caption) {
            return c.code;
        }
    }
    return "explained";
}

std::string_view ResultReasonCode(container::FileJobResult result)
{
    switch (result) {
    case container::FileJobResult::Done:
        return "ok";
    case container::FileJobResult::KeyTextEmpty:
        return "key-text-empty";
    case container::FileJobResult::KeyFileUnusable:
        return "key-file-unusable";
    case container::FileJobResult::BadOutputDir:
        return "bad-output-dir";
    case container::FileJobResult::WriteFailed:
        return "write-failed";
    case container::FileJobResult::ReadFailed:
        return "read-failed";
    case container::FileJobResult::WrongKey:
        return "wrong-key";
    case container::FileJobResult::NoMemory:
        return "no-memory";
    case container::FileJobResult::NoAlgorithm:
        return "no-algorithm";
    case container::FileJobResult::ArchiverFailed:
        return "archiver-failed";
    }
    // Reached only by a value that no case names. With no default label, compilers can warn when
    // an enumerator is added without a word.
    return "failed";
}

std::string_view PassOverReasonCode(container::PassOverReason reason)
{
    using container::PassOverReason;
    switch (reason) {
    case PassOverReason::NotFound:
        return "not-found";
    case PassOverReason::Unreadable:
        return "unreadable";
    case PassOverReason::NotRegular:
        return "not-regular";
    case PassOverReason::LinkedDirectory:
        return "linked-directory";
    }
    return "unreadable";
}

} // namespace tessaro::cli
