#pragma once

#include "engine/KeyMaterial.h"

#include <optional>
#include <string>

// Reading the key text without ever taking it from the command line.
namespace tessaro::cli {

// Asks on the controlling terminal with echo off; asks a second time and
// compares when `confirm` is set. Nothing when there is no terminal or the
// two entries differ (`error` says which).
std::optional<std::string> ReadKeyFromTerminal(bool confirm, std::string& error);

// The first line of standard input, without its line break.
std::optional<std::string> ReadKeyFromStdin(std::string& error);

// Checks a key text as the key field would take it: every character must
// have a Shift_JIS form, and the Shift_JIS form at most 32 bytes.
bool ValidateKeyText(const std::string& utf8, std::string& error);

// A warning when the key text is longer than the bytes that reach the
// ciphers (`method` the key input method, `idea` whether IDEA is among the
// ciphers); nothing otherwise.
std::optional<std::string> KeyLengthWarning(const std::string& utf8, engine::KeyInputMethod method,
                                            bool idea);

} // namespace tessaro::cli
