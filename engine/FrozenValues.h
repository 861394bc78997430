#pragma once

#include <array>
#include <cstdint>

// Fixed values of the formats. Every container and every saved setting depends
// on them: changing any one makes existing files unreadable, so they never
// change. They are the hexadecimal digits of pi after the point, taken in order
// (the nothing-up-my-sleeve numbers Blowfish also uses), so nobody has to trust
// that they were chosen without a purpose.
namespace tessaro::engine::frozen {

// FEAL-8 encryption schedule (16 subkeys, stored form) that scrambles a key
// text into key material (input method 0).
inline constexpr std::array<uint8_t, 32> kTextKeySchedule = {
    0x24, 0x3F, 0x6A, 0x88, 0x85, 0xA3, 0x08, 0xD3, 0x13, 0x19, 0x8A, 0x2E, 0x03, 0x70, 0x73, 0x44,
    0xA4, 0x09, 0x38, 0x22, 0x29, 0x9F, 0x31, 0xD0, 0x08, 0x2E, 0xFA, 0x98, 0xEC, 0x4E, 0x6C, 0x89};

// The block whose FEAL-64 encryption gives the key check value.
inline constexpr std::array<uint8_t, 8> kKeyCheckBlock = {0x45, 0x28, 0x21, 0xE6,
                                                          0x38, 0xD0, 0x13, 0x77};

// Initial state of the filler keystream (FEAL-32).
inline constexpr std::array<uint8_t, 8> kFillerInitialBlock = {0xBE, 0x54, 0x66, 0xCF,
                                                               0x34, 0xE9, 0x0C, 0x6C};

// Initial state of the keystream that enciphers the file name in a container
// header (FEAL-64).
inline constexpr std::array<uint8_t, 8> kFileNameInitialBlock = {0xC0, 0xAC, 0x29, 0xB7,
                                                                 0xC9, 0x7C, 0x50, 0xDD};

// Initial state of the keystream that masks the saved key file name (FEAL-64).
inline constexpr std::array<uint8_t, 8> kSavedKeyInitialBlock = {0x3F, 0x84, 0xD5, 0xB5,
                                                                 0xB5, 0x47, 0x09, 0x17};

} // namespace tessaro::engine::frozen
