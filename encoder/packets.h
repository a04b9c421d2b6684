// Row packets: the plan with the fewest bytes of literal and run packets
// for one row, and the packets of a plan. The caller owns the buffers, so
// the planner holds no state of its own.
#pragma once

#include <vector>

// Packet limits of the row-packet body (shared/mda_format.h).
constexpr int max_literal = 129; // header byte p = 0..128 gives p + 1 bytes
constexpr int max_run = 128;     // header byte p = 129..255 gives 257 - p bytes

// One packet plan and its working space. After plan_packets for n bytes,
// cost[i] is the fewest bytes that produce the first i bytes of the row,
// and last[i] the length of the last packet of that plan, positive for a
// literal, negative for a run (0 <= i <= n). The vectors grow as needed.
struct packet_plan {
    std::vector<int> cost;
    std::vector<int> last;
    std::vector<int> window; // the planner's candidates, then the packets in turn
};

// Plans the packets of t[0] to t[n - 1], n >= 1, and returns their size
// in bytes. May throw std::bad_alloc while the plan grows.
int plan_packets(const unsigned char* t, int n, packet_plan* plan);

// Appends to `out` the packets of the plan that plan_packets made for the
// same t and n.
void append_packets(const unsigned char* t, int n, packet_plan* plan, std::vector<unsigned char>* out);
