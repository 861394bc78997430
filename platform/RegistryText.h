#pragma once

#include "RegistryTree.h"

#include <cstddef>
#include <string>
#include <string_view>

// The registry file's text: the layout of a Windows .reg export, in UTF-8.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\HarrowbyWorks\Tessaro]
//   "Version"="0.90"
//
//   [HKEY_CURRENT_USER\Software\HarrowbyWorks\Tessaro\Settings]
//   "WindowsTop"=dword:00000064
//   "EditKeyFile"=hex:8a,03,...
//
// A string is written between quotes with "\" and '"' escaped by a
// backslash, as regedit writes it; a string that cannot stand on one line
// that way (a control character in it) is written as hex(1): with its
// UTF-16LE bytes. Other types are written as hex(N):. Long byte lists go on
// over lines that end in "\", as regedit breaks them.
namespace tessaro::platform {

inline constexpr std::string_view kRegistryHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kRegistryRoot = "HKEY_CURRENT_USER";

struct RegistryParse
{
    bool ok = false;
    RegistryKey root{std::string(kRegistryRoot)}; // what was read (empty unless ok)
    size_t line = 0;                              // of the first fault, counted from 1
    std::string reason;                           // what is wrong there
};

// Reads the text of a registry file. Accepted besides what FormatRegistryText
// writes: a UTF-8 byte order mark, CR LF line ends, blank lines, comment lines
// starting with ";", blanks around a line and around "=", hexadecimal digits
// in either case, dword values of fewer than 8 digits. A key named twice is
// one key; a value named twice in a key has the data given last. Anything
// else is a fault and the whole text is refused: a missing header, a section
// outside HKEY_CURRENT_USER, the deletion entries of an import file ("[-...]",
// "=-"), a value outside a section, text that is not UTF-8.
RegistryParse ParseRegistryText(std::string_view text);

// The text of a registry file holding `root` (HKEY_CURRENT_USER). A key gets
// a section when it holds values, or when it is empty and has no subkeys (the
// root only when it holds values); a key that only leads to other keys is
// named by their sections. The text is never much longer than any text that
// reads as `root`, and it is written in time linear in its length.
std::string FormatRegistryText(const RegistryKey& root);

} // namespace tessaro::platform
