// Methods -lh1- and -lh2-: Huffman codes that the archive never stores.
//
// Encoder and decoder start from the same tree and update it the same way
// after every symbol. One node store holds both trees: the literal/length
// tree from node 0 (its root) and the growing distance tree of -lh2- from
// node DISTANCE_ROOT.
//
// The state, and the order that ties it together (the sibling property):
//   weight[i]     occurrences below node i; in each tree the weights never
//                 increase along the indices (in the distance tree from
//                 DISTANCE_ROOT + 1 on, its root's weight being pinned);
//                 an inner node weighs the sum of its children; every leaf
//                 weighs at least 1 (a new distance leaf 0 while it is
//                 being added).
//   down_link[i]  inner node: j, its child for a 0 bit (the 1-bit child is
//                 j - 1, both above i); leaf: ~symbol, always negative.
//   up_link[i]    the parent of node i.
//   run_of[i]     the run node i belongs to: a run is a maximal stretch of
//                 adjacent nodes of equal weight, run_first[r] its lowest
//                 node; 0 is no run, which is what the node just past the
//                 end of a tree has. Any node of a run may trade places with
//                 any other without breaking the order, which makes an
//                 update one exchange per tree level.
//   free_runs     a stack of the run ids not in use; free_runs_top is the
//                 slot of the next one to hand out. It holds as many ids as
//                 there are nodes, so it cannot run dry: a run has a node.
//   leaf_of[s]    the leaf of symbol s; of distance code k at LEAF_OF_DISTANCE + k.
//
// Nothing here depends on the packed bits beyond which symbol comes next:
// every bit pattern walks to some leaf, so damaged data only gives wrong
// bytes, which the CRC reports.
#pragma once

#include <stdint.h>

#include "decode/frame.h"

enum {
    ADAPTIVE_NODES = 884,
    DISTANCE_ROOT = 628,
    LEAF_OF_DISTANCE = 314,
    DISTANCE_CODES = 128,
    // The distance tree of 128 codes fills nodes 628 to 882 and needs no
    // more than an 8192-byte dictionary; it never grows further.
    DISTANCE_TREE_SPAN = DISTANCE_CODES * 64,
    NO_ESCAPE = 512,
};

extern uint16_t weight[ADAPTIVE_NODES];
extern int16_t down_link[ADAPTIVE_NODES];
extern int16_t up_link[ADAPTIVE_NODES];
extern int16_t run_of[ADAPTIVE_NODES];
extern int16_t run_first[ADAPTIVE_NODES];
extern int16_t free_runs[ADAPTIVE_NODES];
extern uint32_t free_runs_top;
extern int16_t leaf_of[LEAF_OF_DISTANCE + DISTANCE_CODES];

extern uint32_t symbol_count;         // 314 (-lh1-) or 286 (-lh2-)
extern uint16_t longest_match;        // 60 or 256; decides escape_symbol
extern uint32_t escape_symbol;        // 285 for -lh2-, NO_ESCAPE for -lh1-
extern uint32_t distance_last_node;   // 628 to 882
extern uint32_t grow_threshold;       // the next code joins past this output count
extern uint16_t distance_root_count;  // distance codes counted since the start or last halving

uint16_t adaptive_read_symbol();
uint16_t adaptive_read_distance();
void lh1_start();
void lh2_start();

// The steps of an update, open for the tests.
void init_symbol_tree();
void count_symbol(unsigned symbol);
void count_distance_code(unsigned code);
int promote_node(int node);
void rebuild_tree(int low, int end);
void add_distance_leaf(unsigned code);
