/*
 * Each runner expands the key into a local schedule for the direction asked for, then runs the
 * blocks through it. Direction enters only through that schedule: the block routines take none, so
 * the same call encrypts or decrypts. The DES and IDEA runners share one signature, so tests can
 * keep them as plain function pointers, while FEAL needs its round count bound first.
 */
#pragma once

#include "engine/Des.h"
#include "engine/Feal.h"
#include "engine/Idea.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Our ciphers on `count` blocks in place, in one direction, either through
// the single-block routine block by block or through the multi-block one.
namespace tessaro::test {

inline void RunFeal(int rounds, int direction, const std::vector<uint8_t>& key, uint8_t* data,
                    size_t count, bool oneByOne)
{
    engine::FealSchedule s;
    engine::FealKeySchedule(rounds, direction, key.data(), s);
    if (oneByOne) {
        for (size_t i = 0; i < count; ++i) {
            // Block i starts at byte 8 * i, so block 3 is bytes 24 to 31; data must hold 8 * count
            // bytes.
            engine::FealBlock(rounds, data + 8 * i, s);
        }
    } else {
        engine::FealBlocks(rounds, data, count, s);
    }
}

inline void RunDes(int direction, const std::vector<uint8_t>& key, uint8_t* data, size_t count,
                   bool oneByOne)
{
    engine::DesSchedule s;
    engine::DesKeySchedule(direction, key.data(), s);
    if (oneByOne) {
        for (size_t i = 0; i < count; ++i) {
            engine::DesBlock(data + 8 * i, s);
        }
    } else {
        engine::DesBlocks(data, count, s);
    }
}

inline void RunIdea(int direction, const std::vector<uint8_t>& key, uint8_t* data, size_t count,
                    bool oneByOne)
{
    engine::IdeaSchedule s;
    // Only the pointer is passed on, so the vector must hold all 16 key bytes.
    engine::IdeaKeySchedule(engine::kIdeaRounds, direction, key.data(), s);
    if (oneByOne) {
        for (size_t i = 0; i < count; ++i) {
            engine::IdeaBlock(engine::kIdeaRounds, data + 8 * i, s);
        }
    } else {
        engine::IdeaBlocks(engine::kIdeaRounds, data, count, s);
    }
}

} // namespace tessaro::test
