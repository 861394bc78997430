#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tessaro::unlha {

// Compresses a byte stream into the data of an "-lh5-" member: LZSS over an
// 8 KiB window, matches of 3 to 256 bytes, coded block by block with static
// Huffman tables (literals and lengths in one table, the bit length of the
// distance in a second, and the code lengths of the first table through a
// third). Matches are found through hash chains with one step of lazy
// evaluation.
class Lh5Encoder final
{
public:
    // Receives the compressed bytes; returns false to stop the encoder (for
    // example on a write error), which then fails from that call on.
    using Sink = std::function<bool(const uint8_t* data, size_t size)>;

    explicit Lh5Encoder(Sink sink);
    ~Lh5Encoder();
    Lh5Encoder(const Lh5Encoder&) = delete;
    Lh5Encoder& operator=(const Lh5Encoder&) = delete;

    // Feeds more input. Returns false once the sink has refused data.
    bool Write(const uint8_t* data, size_t size);

    // Codes what is left and hands the last bytes to the sink.
    bool Finish();

    // Compressed bytes handed to the sink so far.
    uint64_t CompressedSize() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The whole of `input` compressed in memory (for tests and small inputs).
std::vector<uint8_t> Lh5Compress(const uint8_t* input, size_t size);

} // namespace tessaro::unlha
