#include "Huffman.h"

#include <algorithm>
#include <vector>

namespace tessaro::unlha {

int BuildCodeLengths(const uint32_t* freq, int count, uint8_t* lengths, int maxLength)
{
    std::fill(lengths, lengths + count, uint8_t{0});

    // Used symbols, rarest first (ties by symbol, so the result is stable).
    std::vector<int> leaves;
    for (int s = 0; s < count; ++s) {
        if (freq[s] != 0) {
            leaves.push_back(s);
        }
    }
    const int used = static_cast<int>(leaves.size());
    if (used < 2) {
        return used;
    }
    std::stable_sort(leaves.begin(), leaves.end(),
                     [freq](int a, int b) { return freq[a] < freq[b]; });

    // Huffman's construction with two queues: the sorted leaves and the
    // internal nodes, which are made in order of non-decreasing weight.
    // Nodes 0..used-1 are the leaves in sorted order, then the internal nodes.
    std::vector<uint64_t> weight(2 * used - 1);
    std::vector<int> parent(2 * used - 1, -1);
    for (int i = 0; i < used; ++i) {
        weight[i] = freq[leaves[i]];
    }
    int nextLeaf = 0;
    int nextInner = used;
    int made = used;
    auto takeSmallest = [&]() {
        if (nextLeaf < used && (nextInner >= made || weight[nextLeaf] <= weight[nextInner])) {
            return nextLeaf++;
        }
        return nextInner++;
    };
    while (made < 2 * used - 1) {
        const int a = takeSmallest();
        const int b = takeSmallest();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
        ++made;
    }

    // Depths, from the root (the last node) down; a parent always comes after
    // its children.
    std::vector<int> depth(2 * used - 1, 0);
    int deepest = 0;
    for (int n = 2 * used - 3; n >= 0; --n) {
        depth[n] = depth[parent[n]] + 1;
        deepest = std::max(deepest, depth[n]);
    }
    std::vector<int> perLength(std::max(deepest, maxLength) + 1, 0);
    for (int i = 0; i < used; ++i) {
        ++perLength[depth[i]];
    }

    // Leaves deeper than maxLength are lifted as in Annex K.3 of the JPEG
    // standard (ITU-T T.81): of two sibling leaves at the deepest level, one
    // takes their parent's place and the other moves up beside a leaf of a
    // shallower level, which goes one level down. The code stays complete.
    for (int len = deepest; len > maxLength; --len) {
        while (perLength[len] > 0) {
            int j = len - 2;
            while (perLength[j] == 0) {
                --j;
            }
            perLength[len] -= 2;
            perLength[len - 1] += 1;
            perLength[j + 1] += 2;
            perLength[j] -= 1;
        }
    }

    // The rarest symbols take the longest codes.
    int next = 0;
    for (int len = maxLength; len > 0; --len) {
        for (int k = 0; k < perLength[len]; ++k) {
            lengths[leaves[next++]] = static_cast<uint8_t>(len);
        }
    }
    return used;
}

void BuildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes)
{
    int perLength[kMaxCodeLength + 1] = {};
    for (int s = 0; s < count; ++s) {
        ++perLength[lengths[s]];
    }
    perLength[0] = 0;
    unsigned nextCode[kMaxCodeLength + 2] = {};
    unsigned code = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
        code = (code + static_cast<unsigned>(perLength[len - 1])) << 1;
        nextCode[len] = code;
    }
    for (int s = 0; s < count; ++s) {
        codes[s] = lengths[s] != 0 ? static_cast<uint16_t>(nextCode[lengths[s]]++) : 0;
    }
}

} // namespace tessaro::unlha
