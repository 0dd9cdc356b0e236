// Huffman code lengths by the two-queue method over symbols sorted by
// frequency. When the tree is deeper than allowed, the frequencies are
// flattened (halved, keeping every used symbol above zero) and the tree is
// built again: rare in practice and close to the optimal limited code.
#include "encode/huffman.h"

#include <algorithm>
#include <vector>

namespace encode {

namespace {

// Lengths of an unlimited Huffman code over the used symbols `order`
// (sorted by increasing frequency); returns the largest length.
unsigned huffman_lengths(const uint32_t* freqs, const std::vector<uint16_t>& order, uint8_t* lengths)
{
    size_t m = order.size();
    // Nodes 0..m-1 are the leaves in order, m.. the internal nodes in the
    // order they are made (their weights never decrease).
    std::vector<uint64_t> weight(2 * m - 1);
    std::vector<uint32_t> parent(2 * m - 1);
    for (size_t i = 0; i < m; ++i)
        weight[i] = freqs[order[i]];
    size_t leaf = 0, node = m, made = m;
    auto take = [&]() {
        if (leaf < m && (node >= made || weight[leaf] <= weight[node]))
            return leaf++;
        return node++;
    };
    for (; made < 2 * m - 1; ++made) {
        size_t a = take(), b = take();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<uint32_t>(made);
    }
    // Depths from the root down: parents come after their children.
    std::vector<uint8_t> depth(2 * m - 1);
    depth[2 * m - 2] = 0;
    unsigned deepest = 0;
    for (size_t i = 2 * m - 2; i-- > 0;) {
        depth[i] = static_cast<uint8_t>(std::min(depth[parent[i]] + 1, 255));
        if (i < m) {
            lengths[order[i]] = depth[i];
            deepest = std::max<unsigned>(deepest, depth[i]);
        }
    }
    return deepest;
}

}  // namespace

void build_code_lengths(const uint32_t* freqs, unsigned n, unsigned max_bits, uint8_t* lengths)
{
    std::vector<uint16_t> order;
    for (unsigned s = 0; s < n; ++s) {
        lengths[s] = 0;
        if (freqs[s] != 0)
            order.push_back(static_cast<uint16_t>(s));
    }
    if (order.empty())
        return;
    if (order.size() == 1) {
        lengths[order[0]] = 1;
        return;
    }
    std::vector<uint32_t> f(freqs, freqs + n);
    for (;;) {
        std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) { return f[a] < f[b]; });
        if (huffman_lengths(f.data(), order, lengths) <= max_bits)
            return;
        for (uint16_t s : order)
            f[s] = (f[s] + 1) / 2;
    }
}

void build_codes(const uint8_t* lengths, unsigned n, uint16_t* codes)
{
    unsigned count[MAX_CODE_BITS + 1] = {};
    for (unsigned s = 0; s < n; ++s)
        ++count[lengths[s]];
    count[0] = 0;
    unsigned next[MAX_CODE_BITS + 2];
    unsigned code = 0;
    for (unsigned length = 1; length <= MAX_CODE_BITS; ++length) {
        code = (code + count[length - 1]) << 1;
        next[length] = code;
    }
    for (unsigned s = 0; s < n; ++s)
        codes[s] = lengths[s] != 0 ? static_cast<uint16_t>(next[lengths[s]]++) : 0;
}

}  // namespace encode
