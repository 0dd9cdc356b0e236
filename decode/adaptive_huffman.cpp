// Methods -lh1- and -lh2-; the state and its invariants are described in
// adaptive_huffman.h. Written for size: these methods are rare, so there
// is no inlined dictionary loop and one tree walk serves both trees.
#include "decode/adaptive_huffman.h"

#include <string.h>

#include "decode/distance_table.h"
#include "decode/huffman_table.h"

uint16_t weight[ADAPTIVE_NODES];
int16_t down_link[ADAPTIVE_NODES];
int16_t up_link[ADAPTIVE_NODES];
int16_t run_of[ADAPTIVE_NODES];
int16_t run_first[ADAPTIVE_NODES];
int16_t free_runs[ADAPTIVE_NODES];
uint32_t free_runs_top;
int16_t leaf_of[LEAF_OF_DISTANCE + DISTANCE_CODES];

uint32_t symbol_count;
uint16_t longest_match;
uint32_t escape_symbol;
uint32_t distance_last_node;
uint32_t grow_threshold;
uint16_t distance_root_count;

namespace {

enum { HALVING_WEIGHT = 32768, PINNED_WEIGHT = 65535 };

// The last code joins once this many bytes are out, or the dictionary's
// size when smaller.
uint32_t distance_growth_limit;

// Puts node into a run of its own.
void open_run(int node)
{
    int r = free_runs[free_runs_top++];
    run_of[node] = static_cast<int16_t>(r);
    run_first[r] = static_cast<int16_t>(node);
}

void give_back_run(int r)
{
    free_runs[--free_runs_top] = static_cast<int16_t>(r);
}

// After node's weight changed or the node is new: it joins the run of the
// node before it when their weights are equal, else it opens one.
void join_or_open_run(int node)
{
    if (weight[node] == weight[node - 1])
        run_of[node] = run_of[node - 1];
    else
        open_run(node);
}

// Points the back links of node's content at node.
void link_content(int node)
{
    int j = down_link[node];
    if (j < 0) {
        leaf_of[~j] = static_cast<int16_t>(node);
    } else {
        up_link[j] = static_cast<int16_t>(node);
        up_link[j - 1] = static_cast<int16_t>(node);
    }
}

// The root of the distance tree keeps out of the order: its weight is
// pinned where no other weight can reach, and the run it shared passes on.
void pin_distance_root()
{
    weight[DISTANCE_ROOT] = PINNED_WEIGHT;
    int r = run_of[DISTANCE_ROOT];
    if (run_of[DISTANCE_ROOT + 1] == r)
        run_first[r] = DISTANCE_ROOT + 1;
}

// Sets the back links of the tree in nodes low to end - 1 and its runs,
// from the weights and down links alone.
void relink_tree(int low, int end)
{
    for (int i = low; i < end; ++i) {
        link_content(i);
        if (i == low)
            open_run(i);
        else
            join_or_open_run(i);
    }
}

// Walks from `link`, the down_link of a root, to a leaf and returns its
// symbol. The bits are looked at in a copy of the bit buffer, at most half
// a buffer (which every refill leaves fetched) before they are consumed
// and the buffer topped up. The walk ends: each step goes to a
// higher-numbered node.
unsigned walk_to_leaf(int link)
{
    const unsigned chunk = BIT_BUFFER_BITS / 2;
    BitReader& r = bit_reader;
    while (link > 0) {
        BitBuffer bits = r.bits;
        unsigned looked = 0;
        // Two steps a turn (chunk is even), one count and test of it.
        do {
            link = down_link[link - static_cast<int>(top_bit(bits))];
            bits <<= 1;
            if (link <= 0) {
                ++looked;
                break;
            }
            link = down_link[link - static_cast<int>(top_bit(bits))];
            bits <<= 1;
            looked += 2;
        } while (looked < chunk && link > 0);
        r.bits = bits;
        r.count -= looked;
        // Signed: a count wrapped below zero (bits taken beyond the packed
        // data) goes to the refill, which reports it.
        if (static_cast<int>(r.count) < static_cast<int>(chunk))
            refill_bits(r);
    }
    return static_cast<unsigned>(~link);
}

}  // namespace

// ---- Updating a tree -------------------------------------------------------------

namespace {

// A node alone in its run, the first node of a run of two or more, or one
// that trades places with the first node of its run: one step of an update.
// Alone is the common case by far (nine steps in ten on ordinary data): the
// node simply grows where it is.
inline __attribute__((always_inline)) bool alone_in_run(int p, int r)
{
    return run_first[r] == p && run_of[p + 1] != r;
}

// Node p, alone in its run r, one heavier; equal now to the node before
// it, it joins that node's run. Returns its parent.
inline __attribute__((always_inline)) int grow_alone(int p, int r)
{
    uint16_t w = ++weight[p];
    if (w == weight[p - 1]) {
        run_of[p] = run_of[p - 1];
        give_back_run(r);
    }
    return up_link[p];
}

}  // namespace

int promote_node(int p)
{
    int r = run_of[p];
    if (alone_in_run(p, r))
        return grow_alone(p, r);
    int x = run_first[r];
    if (x != p) {
        // p trades places with the first node of its run.
        int16_t content = down_link[p];
        down_link[p] = down_link[x];
        down_link[x] = content;
        link_content(p);
        link_content(x);
    }
    // x, the first node of its run, leaves it one heavier.
    run_first[r] = static_cast<int16_t>(x + 1);
    ++weight[x];
    join_or_open_run(x);
    return up_link[x];
}

void rebuild_tree(int low, int end)
{
    // Collect the leaves at the front, halved, heaviest first as they were.
    int leaves = low;
    for (int i = low; i < end; ++i) {
        int r = run_of[i];
        if (run_first[r] == i)
            give_back_run(r);
        if (down_link[i] < 0) {
            down_link[leaves] = down_link[i];
            weight[leaves] = static_cast<uint16_t>((weight[i] + 1) / 2);
            ++leaves;
        }
    }
    // From the back: each inner node over the pair at j, j + 1, preceded
    // by the leaves that must come before the pair is complete and then by
    // those that weigh no more than it.
    int last = leaves - 1;
    int i = end - 1;
    for (int j = end - 2; i >= low; j -= 2) {
        while (last >= low && (i >= j || weight[last] <= weight[j] + weight[j + 1])) {
            down_link[i] = down_link[last];
            weight[i--] = weight[last--];
        }
        if (i < low)
            break;  // a tree of one leaf has no inner node
        weight[i] = static_cast<uint16_t>(weight[j] + weight[j + 1]);
        down_link[i--] = static_cast<int16_t>(j + 1);
    }
    relink_tree(low, end);
}

void count_symbol(unsigned symbol)
{
    if (weight[0] == HALVING_WEIGHT)
        rebuild_tree(0, 2 * symbol_count - 1);
    ++weight[0];
    // Runs are the maximal stretches of equal weights, so a node is alone
    // in its run when both neighbours weigh otherwise: three independent
    // loads instead of a chain through the run's first node. (The node past
    // the tree weighs 0, which no leaf does.)
    for (int p = leaf_of[symbol]; p != 0;) {
        const uint16_t* w = weight + p;
        uint16_t before = w[-1], grown = static_cast<uint16_t>(w[0] + 1);
        if (w[0] != before && w[0] != w[1]) {
            // Alone: it grows where it is, and joins the run before it
            // when it now weighs as much.
            weight[p] = grown;
            if (grown == before) {
                give_back_run(run_of[p]);
                run_of[p] = run_of[p - 1];
            }
            p = up_link[p];
        } else {
            p = promote_node(p);
        }
    }
}

void count_distance_code(unsigned code)
{
    if (distance_root_count == HALVING_WEIGHT) {
        rebuild_tree(DISTANCE_ROOT, distance_last_node + 1);
        distance_root_count = weight[DISTANCE_ROOT];
        pin_distance_root();
    }
    for (int p = leaf_of[LEAF_OF_DISTANCE + code]; p != DISTANCE_ROOT;)
        p = promote_node(p);
    ++distance_root_count;
}

// The lightest node, the last leaf L, splits: L + 1 takes its content and
// L + 2 becomes the new code's leaf.
void add_distance_leaf(unsigned code)
{
    int last = static_cast<int>(distance_last_node);
    int moved = last + 1, added = last + 2;
    down_link[moved] = down_link[last];
    weight[moved] = weight[last];
    run_of[moved] = run_of[last];
    up_link[moved] = static_cast<int16_t>(last);
    link_content(moved);

    down_link[added] = static_cast<int16_t>(~(LEAF_OF_DISTANCE + code));
    weight[added] = 0;
    up_link[added] = static_cast<int16_t>(last);
    open_run(added);
    link_content(added);

    down_link[last] = static_cast<int16_t>(added);
    if (last == DISTANCE_ROOT)
        pin_distance_root();
    distance_last_node = static_cast<uint32_t>(added);
    count_distance_code(code);  // the new leaf's first occurrence
}

// ---- Starting ----------------------------------------------------------------------

void init_symbol_tree()
{
    int n = static_cast<int>(symbol_count);
    escape_symbol = symbol_count < longest_match + 254u ? symbol_count - 1 : unsigned{NO_ESCAPE};
    // Clearing every node also leaves the node past each tree in no run.
    memset(run_of, 0, sizeof run_of);
    for (int i = 0; i < ADAPTIVE_NODES; ++i)
        free_runs[i] = static_cast<int16_t>(i);
    free_runs_top = 1;  // id 0 stays out: it marks no run

    // Symbol s at node 2n - 2 - s with weight 1, the inner nodes above
    // them in a balanced tree; the node past it weighs 0.
    weight[2 * n - 1] = 0;
    for (int i = 2 * n - 2; i >= 0; --i) {
        if (i >= n - 1) {
            down_link[i] = static_cast<int16_t>(~(2 * n - 2 - i));
            weight[i] = 1;
        } else {
            down_link[i] = static_cast<int16_t>(2 * i + 2);
            weight[i] = static_cast<uint16_t>(weight[2 * i + 2] + weight[2 * i + 1]);
        }
    }
    relink_tree(0, 2 * n - 1);
}

namespace {

void adaptive_start(uint32_t symbols, uint16_t longest)
{
    symbol_count = symbols;
    longest_match = longest;
    init_bit_reader();
    init_symbol_tree();
}

}  // namespace

void lh1_start()
{
    adaptive_start(314, 60);
    table_distance_codes = 64;
    fixed_distance_lengths(LH1_DISTANCE_LENGTHS);
    build_decode_table(64, small_lengths, SMALL_TABLE_BITS, small_table);
}

void lh2_start()
{
    adaptive_start(286, 256);
    // The distance tree starts as the single leaf of code 0.
    down_link[DISTANCE_ROOT] = ~LEAF_OF_DISTANCE;
    weight[DISTANCE_ROOT] = 1;
    open_run(DISTANCE_ROOT);
    link_content(DISTANCE_ROOT);
    distance_last_node = DISTANCE_ROOT;
    grow_threshold = 64;
    distance_root_count = 0;
    // The tree has room for 128 codes whatever the dictionary's size.
    distance_growth_limit = dictionary_size < DISTANCE_TREE_SPAN ? dictionary_size : uint32_t{DISTANCE_TREE_SPAN};
}

// ---- Reading ------------------------------------------------------------------------

uint16_t adaptive_read_symbol()
{
    unsigned symbol = walk_to_leaf(down_link[0]);
    count_symbol(symbol);
    if (symbol == escape_symbol)
        symbol += take_bits(8);
    return static_cast<uint16_t>(symbol);
}

uint16_t adaptive_read_distance()
{
    // Code k joins as soon as a distance of 64 k is possible.
    while (decoded_count > grow_threshold) {
        add_distance_leaf(grow_threshold / 64);
        grow_threshold += 64;
        if (grow_threshold >= distance_growth_limit)
            grow_threshold = 0xFFFFFFFFu;
    }
    unsigned code = walk_to_leaf(down_link[DISTANCE_ROOT]) - LEAF_OF_DISTANCE;
    count_distance_code(code);
    return static_cast<uint16_t>(code * 64 + take_bits(6));
}
