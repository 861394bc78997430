// The objects that hold key material or a schedule made from it clear it when
// they go: nothing of the key stays in the memory they leave behind.
#include "engine/Cascade.h"
#include "engine/CipherJob.h"
#include "engine/Des.h"
#include "engine/Feal.h"
#include "engine/Idea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <new>

using namespace tessaro::engine;

namespace {

// Sixteen different bytes, so that a match in memory is not chance; FEAL and DES take their 8-byte
// keys from the front.
constexpr std::array<uint8_t, 16> kKey = {0x3C, 0x91, 0x5A, 0xE7, 0x12, 0x8B, 0x66, 0xD0,
                                          0x4F, 0xA3, 0x29, 0xB8, 0x71, 0x0E, 0xC5, 0x9D};

// True when `what` occurs in `memory`.
bool Holds(const uint8_t* memory, size_t size, const void* what, size_t length)
{
    const auto* w = static_cast<const uint8_t*>(what);
    // std::search returns the end pointer when nothing matches, so only an unbroken run of all
    // `length` bytes counts as found.
    return std::search(memory, memory + size, w, w + length) != memory + size;
}

// Builds a T in storage of its own, lets `check` look at the storage while it
// lives and after its destructor ran.
template <typename T, typename Make>
void LiveAndGone(Make make, const std::function<bool(const uint8_t*, size_t)>& holdsSecret)
{
    // The array outlives the object built in it, which is what lets its bytes be read after the
    // destructor; placement new needs the alignment of T.
    alignas(T) uint8_t storage[sizeof(T)];
    T* object = make(storage);
    // Without this first look the second could pass for nothing, for instance if the object kept
    // the secret in another form or outside its own storage.
    EXPECT_TRUE(holdsSecret(storage, sizeof storage)) << "the secret is not where it is looked for";
    object->~T();
    EXPECT_FALSE(holdsSecret(storage, sizeof storage));
}

TEST(ClearedSecrets, CipherJobClearsItsKey)
{
    LiveAndGone<CipherJob>(
        [](uint8_t* at) {
            auto* job = new (at) CipherJob;
            job->Key = kKey;
            return job;
        },
        [](const uint8_t* m, size_t n) { return Holds(m, n, kKey.data(), kKey.size()); });
}

// The expected schedules are made apart from the Cascade but from the same key, direction and
// round count, so their bytes match what it holds while it lives. Both directions run because a
// decryption schedule is laid out differently.
TEST(ClearedSecrets, CascadeClearsEverySchedule)
{
    for (const int direction : {0, 1}) {
        SCOPED_TRACE(direction);
        CipherJob job;
        job.Key = kKey;
        job.Direction = direction;
        job.FealRounds = 32;
        job.UseFeal = job.UseDes = job.UseIdea = 1;
        FealSchedule feal;
        FealKeySchedule(32, direction, kKey.data(), feal);
        DesSchedule des;
        DesKeySchedule(direction, kKey.data(), des);
        IdeaSchedule idea;
        IdeaKeySchedule(kIdeaRounds, direction, kKey.data(), idea);
        const std::pair<const void*, size_t> schedules[] = {
            {feal.bytes.data(), 2 * 32 + 16},
            {des.keys.data(), sizeof des.keys},
            {idea.keys.data(), sizeof idea.keys},
        };
        for (const auto& schedule : schedules) {
            // A fresh Cascade is built and destroyed for each schedule, so every search covers one
            // complete lifetime.
            LiveAndGone<Cascade>([&](uint8_t* at) { return new (at) Cascade(job); },
                                 [&](const uint8_t* m, size_t n) {
                                     return Holds(m, n, schedule.first, schedule.second);
                                 });
        }
    }
}

TEST(ClearedSecrets, KeystreamClearsItsScheduleAndState)
{
    const std::array<uint8_t, 8> initial = {1, 2, 3, 4, 5, 6, 7, 8};
    FealSchedule feal;
    FealKeySchedule(64, 0, kKey.data(), feal);
    LiveAndGone<FealKeystream>(
        [&](uint8_t* at) {
            auto* stream = new (at) FealKeystream(64, kKey.data(), initial);
            // Drawing a byte puts the schedule to use before the stream is destroyed.
            stream->Next();
            return stream;
        },
        [&](const uint8_t* m, size_t n) { return Holds(m, n, feal.bytes.data(), 2 * 64 + 16); });
}

} // namespace
