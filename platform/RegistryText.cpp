/*
 * Turns registry text into a tree of keys and values, and such a tree back into text. On the way
 * in, the text is cut into trimmed lines, which Run walks with an index kept in the Parser:
 * Section picks the key that later values go to, and Value fills it, moving the index on when a
 * byte list spans several lines. The first fault ends the parse and empties the result. On the way
 * out, AppendKey walks the tree depth first, and AppendValue picks a readable form where the bytes
 * allow one and a byte list otherwise.
 */
#include "RegistryText.h"

#include <cstdio>
#include <vector>

namespace tessaro::platform {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Room for a line of bytes before it is broken with "\": regedit keeps its
// lines within 80 columns.
constexpr size_t kHexLineWidth = 78;

std::string_view Trim(std::string_view s)
{
    // A blank line has to leave here: substr throws when its start is npos.
    const size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Folding changes ASCII letters alone and keeps the length, so after a match the caller can cut
// prefix.size() bytes off `s`.
bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && FoldName(s.substr(0, prefix.size())) == FoldName(prefix);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// 1 to `maxDigits` hexadecimal digits, the whole of `s`.
bool ParseHexNumber(std::string_view s, size_t maxDigits, uint32_t& value)
{
    // With the limit of 8 digits that callers pass at most, the shifts below cannot push a digit
    // out of 32 bits. "64" runs through 6 to 0x64, which is 100.
    if (s.empty() || s.size() > maxDigits) {
        return false;
    }
    value = 0;
    for (const char c : s) {
        const int d = HexDigit(c);
        if (d < 0) {
            return false;
        }
        value = (value << 4) | uint32_t(d);
    }
    return true;
}

// A text between quotes at the start of `s`, "\\" and "\"" unescaped; `s` is
// left after the closing quote. False when it is not closed or holds another
// escape.
bool TakeQuoted(std::string_view& s, std::string& out)
{
    out.clear();
    // The caller has already seen the opening quote at position 0, so `s` must not be empty.
    size_t i = 1;
    while (i < s.size()) {
        const char c = s[i++];
        if (c == '"') {
            // `i` already stands past the closing quote. On failure `s` is left as it was.
            s.remove_prefix(i);
            return true;
        }
        if (c == '\\') {
            if (i == s.size() || (s[i] != '\\' && s[i] != '"')) {
                return false;
            }
            out += s[i++];
        } else {
            out += c;
        }
    }
    return false;
}

// A comma-separated list of bytes ("01,a2,ff"); empty for no bytes.
bool ParseByteList(std::string_view s, std::vector<uint8_t>& out)
{
    out.clear();
    s = Trim(s);
    if (s.empty()) {
        return true;
    }
    // A comma must be followed by another byte: "01," leaves an empty last piece, which
    // ParseHexNumber refuses.
    while (true) {
        const size_t comma = s.find(',');
        uint32_t byte;
        if (!ParseHexNumber(Trim(s.substr(0, comma)), 2, byte)) {
            return false;
        }
        out.push_back(uint8_t(byte));
        if (comma == std::string_view::npos) {
            return true;
        }
        s.remove_prefix(comma + 1);
    }
}

// Holds the state of one pass over the text. The lines are views into the caller's text, which
// must outlive the parser.
class Parser
{
public:
    explicit Parser(std::string_view text)
    {
        // Without this the header line would not compare equal to kRegistryHeader.
        if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            text.remove_prefix(kByteOrderMark.size());
        }
        size_t start = 0;
        // With "<=", text ending in a line feed yields one more, empty line, which Run skips;
        // `start` then passes the size and the loop ends.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            std::string_view line = text.substr(start, end - start);
            // The carriage return goes first, since Trim does not count it as a blank and would
            // stop at it.
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            m_lines.push_back(Trim(line));
            start = end + 1;
        }
    }

    RegistryParse Run()
    {
        RegistryParse result;
        bool headerSeen = false;
        // Value may move m_index to the last line of a byte list; the increment then goes on
        // behind it.
        for (m_index = 0; m_index < m_lines.size(); ++m_index) {
            const std::string_view line = m_lines[m_index];
            // Taken before Value can move m_index, so a fault in a long byte list is reported at
            // the line where the value starts.
            const size_t lineNumber = m_index + 1;
            if (line.empty() || line.front() == ';') {
                continue;
            }
            const char* fault = nullptr;
            if (!headerSeen) {
                headerSeen = line == kRegistryHeader;
                if (!headerSeen) {
                    fault = "the first line is not \"Windows Registry Editor Version 5.00\"";
                }
            } else if (line.front() == '[') {
                fault = Section(line, result.root);
            } else if (line.front() == '"' || line.front() == '@') {
                // Value writes through m_key, which is null until a section has been read.
                fault = m_key ? Value(line) : "a value outside a section";
            } else {
                fault = "neither a section nor a value";
            }
            if (fault) {
                // Nothing read before the fault is handed out, so a partial tree cannot pass for
                // the whole registry.
                result.root = RegistryKey(std::string(kRegistryRoot));
                result.line = lineNumber;
                result.reason = fault;
                return result;
            }
        }
        // Reached when the text holds nothing but blank and comment lines.
        if (!headerSeen) {
            result.line = 1;
            result.reason = "the header line is missing";
            return result;
        }
        result.ok = true;
        return result;
    }

private:
    // Makes the named key the target of the values that follow, creating it and the keys above it
    // where they are missing. Returns null, or the fault.
    const char* Section(std::string_view line, RegistryKey& root)
    {
        if (line.size() < 2 || line.back() != ']') {
            return "a section without its closing \"]\"";
        }
        const std::string_view path = line.substr(1, line.size() - 2);
        if (!path.empty() && path.front() == '-') {
            return "a key deletion entry";
        }
        // The root name must end the path or be followed by a backslash; otherwise
        // "HKEY_CURRENT_USER2" would pass as the root with something behind it.
        if (!StartsWithNoCase(path, kRegistryRoot) ||
            (path.size() > kRegistryRoot.size() && path[kRegistryRoot.size()] != '\\')) {
            return "a key outside HKEY_CURRENT_USER";
        }
        std::string_view below = path.substr(kRegistryRoot.size());
        if (!below.empty()) {
            below.remove_prefix(1);
            // SplitKeyNames takes an empty path as the key itself, so without this test a root
            // followed by a lone backslash would read as the root.
            if (below.empty()) {
                return "an invalid key name";
            }
        }
        const auto names = SplitKeyNames(below);
        if (!names) {
            return "an invalid or too long key name, or keys nested too deep";
        }
        // Every section starts again from the root. The names have been checked as a whole by now,
        // so a bad path creates no keys. SubKey returns a key that exists already, which is how a
        // section named twice adds to one key.
        m_key = &root;
        for (const std::string& name : *names) {
            m_key = &m_key->SubKey(name);
        }
        return nullptr;
    }

    // Reads one name and its data, and stores them in m_key once every check has passed. The line
    // must start with a quote or "@", as Run makes sure. Returns null, or the fault.
    const char* Value(std::string_view line)
    {
        RegistryValue value;
        std::string_view rest = line;
        // "@" leaves the name empty, which is the same value as one written with the name "".
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else if (!TakeQuoted(rest, value.name)) {
            return "a value name without its closing quote, or a bad escape in it";
        } else if (!IsValidValueName(value.name)) {
            return "a value name that is not UTF-8, holds a control character or is too long";
        }
        rest = Trim(rest);
        if (rest.empty() || rest.front() != '=') {
            return "a value name without \"=\"";
        }
        rest = Trim(rest.substr(1));

        if (!rest.empty() && rest.front() == '"') {
            std::string text;
            // The line was trimmed beforehand, so whatever is left after the closing quote is real
            // text and a fault.
            if (!TakeQuoted(rest, text) || !rest.empty()) {
                return "a string without its closing quote, a bad escape, or text after it";
            }
            if (HasControlCharacter(text)) {
                return "a string holding a control character";
            }
            auto data = EncodeRegistryString(text);
            if (!data) {
                return "a string that is not UTF-8";
            }
            value.type = kRegString;
            value.data = std::move(*data);
        } else if (StartsWithNoCase(rest, "dword:")) {
            uint32_t number;
            if (!ParseHexNumber(rest.substr(6), 8, number)) {
                return "a dword that is not 1 to 8 hexadecimal digits";
            }
            value.type = kRegInteger;
            // The lowest byte comes first: dword:00000064 is stored as 64 00 00 00.
            value.data = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16),
                          uint8_t(number >> 24)};
        } else if (StartsWithNoCase(rest, "hex")) {
            rest.remove_prefix(3);
            value.type = kRegBinary;
            if (!rest.empty() && rest.front() == '(') {
                // For "hex(7):" `close` is 2 and the piece between is "7"; "hex():" gives an empty
                // piece and is refused.
                const size_t close = rest.find(')');
                if (close == std::string_view::npos ||
                    !ParseHexNumber(rest.substr(1, close - 1), 8, value.type)) {
                    return "a hex(type) without a type of 1 to 8 hexadecimal digits";
                }
                rest.remove_prefix(close + 1);
            }
            if (rest.empty() || rest.front() != ':') {
                return "a hex value without \":\"";
            }
            std::string list(rest.substr(1));
            // The following lines were trimmed when they were split, so their indent is gone:
            // "01,\" followed by "  02" joins to "01,02". Comment lines are not skipped here and
            // would spoil the list.
            while (!list.empty() && list.back() == '\\') {
                list.pop_back();
                if (++m_index == m_lines.size()) {
                    return "a byte list broken off at the end of the file";
                }
                list += m_lines[m_index];
            }
            if (!ParseByteList(list, value.data)) {
                return "a byte list that is not two-digit hexadecimal numbers between commas";
            }
        } else if (rest == "-") {
            return "a value deletion entry";
        } else {
            return "a value of no known form";
        }
        // SetValue overwrites a value of the same name, so the data given last wins.
        m_key->SetValue(std::move(value));
        return nullptr;
    }

    std::vector<std::string_view> m_lines;
    // The current line, counted from 0; moved by both Run and Value.
    size_t m_index = 0;
    // The key of the latest section, pointing into the tree that Run is building.
    RegistryKey* m_key = nullptr;
};

// Escapes just the two characters that TakeQuoted unescapes. A line break would go out as it is,
// so the text must not hold one.
void AppendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

// `lineLength` is the number of bytes already on the line, so that the first line breaks at the
// right place.
void AppendByteList(std::string& out, const std::vector<uint8_t>& data, size_t lineLength)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        // A byte takes three columns with its comma, the last one two. After "EditKeyFile"=hex:
        // (18 columns) 20 bytes reach 78 and the next one breaks the line; the "\" then stands in
        // column 79. The first byte is never moved down, however long the name is.
        const size_t pieceLength = i + 1 < data.size() ? 3 : 2;
        if (i > 0 && lineLength + pieceLength > kHexLineWidth) {
            out += "\\\n  ";
            lineLength = 2;
        }
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
        if (i + 1 < data.size()) {
            out += ',';
        }
        lineLength += pieceLength;
    }
}

void AppendValue(std::string& out, const RegistryValue& value)
{
    const size_t lineStart = out.size();
    if (value.name.empty()) {
        out += '@';
    } else {
        AppendQuoted(out, value.name);
    }
    out += '=';
    if (value.type == kRegString) {
        // Data that would not come back byte for byte from the quoted form, such as a string
        // without its terminating zero, falls through to the byte list.
        if (const auto text = PlainRegistryString(value.data)) {
            AppendQuoted(out, *text);
            out += '\n';
            return;
        }
    }
    // An integer of another size keeps its exact bytes in the hex(N) form, as a dword always reads
    // back as four.
    if (value.type == kRegInteger && value.data.size() == 4) {
        char digits[9];
        const uint32_t number = uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 |
                                uint32_t(value.data[2]) << 16 | uint32_t(value.data[3]) << 24;
        std::snprintf(digits, sizeof digits, "%08x", number);
        out += "dword:";
        out += digits;
        out += '\n';
        return;
    }
    if (value.type == kRegBinary) {
        out += "hex:";
    } else {
        // The longest text, "hex(ffffffff):", takes 14 characters and the terminating zero.
        char type[20];
        std::snprintf(type, sizeof type, "hex(%x):", unsigned(value.type));
        out += type;
    }
    AppendByteList(out, value.data, out.size() - lineStart);
    out += '\n';
}

// Writes the sections of `key` and the keys below it. `path` holds the key's
// full path; it grows and shrinks in place, so a deep chain of keys costs no
// more than the sections it yields. A key gets a section when it holds values
// or has no subkeys: a key that only leads to others is named by their
// sections already, and a section for every step of a deep path would make
// the text grow with the square of its depth.
void AppendKey(std::string& out, const RegistryKey& key, std::string& path, bool isRoot)
{
    // An empty subkey must have its section or it would be lost on reading back; the root is there
    // in any case.
    if (!key.Values().empty() || (!isRoot && !key.HasSubKeys())) {
        out += "\n[";
        out += path;
        out += "]\n";
        for (const RegistryValue& value : key.Values()) {
            AppendValue(out, value);
        }
    }
    const size_t length = path.size();
    for (const RegistryKey* sub : key.SubKeys()) {
        path += '\\';
        path += sub->Name();
        AppendKey(out, *sub, path, false);
        path.resize(length);
    }
}

} // namespace

RegistryParse ParseRegistryText(std::string_view text)
{
    if (text.empty()) {
        // A file of no bytes holds nothing yet; there is nothing in it to lose.
        RegistryParse result;
        result.ok = true;
        return result;
    }
    return Parser(text).Run();
}

std::string FormatRegistryText(const RegistryKey& root)
{
    std::string out(kRegistryHeader);
    out += '\n';
    std::string path(kRegistryRoot);
    // AppendKey puts a blank line before each section, so an empty root comes out as the header
    // and one blank line, which reads back as an empty registry.
    AppendKey(out, root, path, true);
    out += '\n';
    return out;
}

} // namespace tessaro::platform
