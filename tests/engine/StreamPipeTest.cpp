// The read-ahead and write-behind of the stream processor on its own, with
// small batches so that each buffer of the pool is used many times over:
// every batch comes back in input order and is written in that order with the
// bytes the caller put there, and a failed write is reported, not lost.
#include "engine/StreamPipe.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

using tessaro::engine::StreamPipe;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::TempDir;

namespace {

constexpr size_t kBatch = 4096;
constexpr size_t kBatches = 3;

struct Files
{
    int in = -1;
    int out = -1;
    Files(const std::filesystem::path& input, const std::filesystem::path& output,
          int outputFlags = O_WRONLY | O_CREAT | O_TRUNC)
        : in(::open(input.c_str(), O_RDONLY)), out(::open(output.c_str(), outputFlags, 0600))
    {
    }
    ~Files()
    {
        ::close(in);
        ::close(out);
    }
};

// What Pump writes: the input with every byte XORed with the number of its
// batch, counted from 1.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& input)
{
    std::vector<uint8_t> out = input;
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] ^= uint8_t(i / kBatch + 1);
    }
    return out;
}

// Runs the input through the pipe as the stream processor does, changing
// each batch in place between Read and Write; false when the pipe reports a
// failed write.
bool Pump(int in, int out, int* error = nullptr, off_t inputOffset = 0)
{
    std::vector<uint8_t> pool(kBatches * (kBatch + 8));
    StreamPipe pipe(in, inputOffset, out, pool.data(), kBatch, kBatches);
    for (size_t number = 1;; ++number) {
        StreamPipe::Batch& batch = pipe.Read();
        EXPECT_FALSE(batch.failed);
        for (size_t i = 0; i < batch.bytes; ++i) {
            batch.data[i] ^= uint8_t(number);
        }
        const size_t bytes = batch.bytes;
        pipe.Write(batch, bytes);
        if (bytes < kBatch) {
            break;
        }
    }
    const bool ok = pipe.Finish();
    if (error) {
        *error = pipe.WriteError();
    }
    return ok;
}

TEST(StreamPipe, EveryBatchInOrderWithTheCallersBytes)
{
    // Empty, within one batch (no threads), at and around a batch boundary,
    // and many times around the pool.
    for (size_t size :
         {size_t(0), size_t(1), kBatch - 1, kBatch, kBatch + 1, 3 * kBatch, 50 * kBatch + 7}) {
        TempDir dir;
        const auto input = RandomBytes(size, uint32_t(size));
        dir.Write("in", input);
        {
            Files f(dir / "in", dir / "out");
            ASSERT_TRUE(f.in >= 0 && f.out >= 0);
            EXPECT_TRUE(Pump(f.in, f.out)) << size;
        }
        EXPECT_TRUE(ReadAll(dir / "out") == Expected(input)) << size;
    }
}

TEST(StreamPipe, ReadsPastTheEndGiveEmptyBatches)
{
    TempDir dir;
    dir.Write("in", RandomBytes(2 * kBatch, 5));
    Files f(dir / "in", dir / "out");
    ASSERT_TRUE(f.in >= 0 && f.out >= 0);
    std::vector<uint8_t> pool(kBatches * (kBatch + 8));
    StreamPipe pipe(f.in, 0, f.out, pool.data(), kBatch, kBatches);
    for (size_t expected : {kBatch, kBatch, size_t(0), size_t(0), size_t(0), size_t(0)}) {
        StreamPipe::Batch& batch = pipe.Read();
        EXPECT_EQ(batch.bytes, expected);
        EXPECT_FALSE(batch.failed);
        pipe.Write(batch, batch.bytes);
    }
    EXPECT_TRUE(pipe.Finish());
    EXPECT_EQ(ReadAll(dir / "out").size(), 2 * kBatch);
}

TEST(StreamPipe, AFailedWriteIsReportedWithItsCause)
{
    // An output open for reading only refuses every write: on the caller's
    // thread (one batch) and on the writer's (many).
    for (size_t size : {size_t(100), 20 * kBatch}) {
        TempDir dir;
        dir.Write("in", RandomBytes(size, 6));
        dir.Write("out", {});
        Files f(dir / "in", dir / "out", O_RDONLY);
        ASSERT_TRUE(f.in >= 0 && f.out >= 0);
        int error = 0;
        EXPECT_FALSE(Pump(f.in, f.out, &error)) << size;
        EXPECT_EQ(error, EBADF) << size;
        EXPECT_EQ(ReadAll(dir / "out").size(), 0u) << size;
    }
}

TEST(StreamPipe, ReadsFromItsOffsetAndLeavesTheInputPositionAlone)
{
    // The input is read by position: from the offset given, whatever the
    // descriptor's own position, which stays where the caller left it.
    TempDir dir;
    const auto input = RandomBytes(5 * kBatch + 3, 8);
    dir.Write("in", input);
    for (size_t offset : {size_t(0), size_t(17), kBatch, 5 * kBatch + 3}) {
        Files f(dir / "in", dir / "out");
        ASSERT_TRUE(f.in >= 0 && f.out >= 0);
        ASSERT_EQ(::lseek(f.in, 11, SEEK_SET), 11);
        EXPECT_TRUE(Pump(f.in, f.out, nullptr, off_t(offset))) << offset;
        EXPECT_EQ(::lseek(f.in, 0, SEEK_CUR), 11) << offset;
        const std::vector<uint8_t> rest(input.begin() + std::ptrdiff_t(offset), input.end());
        EXPECT_TRUE(ReadAll(dir / "out") == Expected(rest)) << offset;
    }
}

// A prefix goes out once, in front of the first batch written, and also
// when the pipe ends without any batch handed to Write.
TEST(StreamPipe, PrefixGoesOutOnceInFront)
{
    TempDir dir;
    const std::vector<uint8_t> prefix = {'H', 'E', 'A', 'D'};
    const auto input = RandomBytes(3 * kBatch + 5, 9);
    dir.Write("in", input);
    {
        Files f(dir / "in", dir / "out");
        std::vector<uint8_t> pool(kBatches * (kBatch + 8));
        StreamPipe pipe(f.in, 0, f.out, pool.data(), kBatch, kBatches);
        pipe.SetPrefix(prefix.data(), prefix.size());
        for (;;) {
            StreamPipe::Batch& batch = pipe.Read();
            const size_t bytes = batch.bytes;
            pipe.Write(batch, bytes);
            if (bytes < kBatch) {
                break;
            }
        }
        ASSERT_TRUE(pipe.Finish());
    }
    std::vector<uint8_t> expected = prefix;
    expected.insert(expected.end(), input.begin(), input.end());
    EXPECT_TRUE(ReadAll(dir / "out") == expected);

    {
        Files f(dir / "in", dir / "nothing");
        std::vector<uint8_t> pool(kBatches * (kBatch + 8));
        StreamPipe pipe(f.in, 0, f.out, pool.data(), kBatch, kBatches);
        pipe.SetPrefix(prefix.data(), prefix.size());
        ASSERT_TRUE(pipe.Finish());
    }
    EXPECT_TRUE(ReadAll(dir / "nothing") == prefix);
}

} // namespace
