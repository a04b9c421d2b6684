// The packet planner: the fewest bytes of packets for a row.
#include "packets.h"

#include <cstddef>

namespace {

void make_room(packet_plan* plan, int n) {
    const std::size_t size = static_cast<std::size_t>(n) + 1;
    if (plan->cost.size() < size) {
        plan->cost.resize(size);
        plan->last.resize(size);
        plan->window.resize(size);
    }
}

} // namespace

// A literal of L bytes costs 1 + L, a run 2 whatever its length. Cost is
// never lower for a longer prefix (a plan for i + 1 bytes, its last packet
// shortened by one, serves for i bytes at no more cost), so:
// - of the runs that can end at i, the longest is best;
// - the best literal ending at i starts at the j in [i - 129, i - 1] with
//   the least cost[j] - j, which a sliding-window minimum keeps at hand.
int plan_packets(const unsigned char* t, int n, packet_plan* plan) {
    make_room(plan, n);
    int* cost = plan->cost.data();
    int* last = plan->last.data();
    int* window = plan->window.data(); // start points j, cost[j] - j increasing
    int head = 0;
    int tail = 0;
    int run = 0; // equal bytes ending at t[i - 1]
    cost[0] = 0;
    for (int i = 1; i <= n; ++i) {
        const int j = i - 1;
        while (tail > head && cost[window[tail - 1]] - window[tail - 1] >= cost[j] - j)
            --tail;
        window[tail++] = j;
        while (window[head] < i - max_literal)
            ++head;
        const int start = window[head];
        cost[i] = cost[start] + 1 + (i - start);
        last[i] = i - start;
        run = i >= 2 && t[i - 1] == t[i - 2] ? run + 1 : 1;
        if (run >= 2) {
            const int length = run < max_run ? run : max_run;
            if (cost[i - length] + 2 <= cost[i]) {
                cost[i] = cost[i - length] + 2;
                last[i] = -length;
            }
        }
    }
    return cost[n];
}

void append_packets(const unsigned char* t, int n, packet_plan* plan, std::vector<unsigned char>* out) {
    const int* last = plan->last.data();
    int* packets = plan->window.data(); // the plan's packets, last first
    int count = 0;
    for (int i = n; i > 0; i -= last[i] > 0 ? last[i] : -last[i])
        packets[count++] = last[i];
    int at = 0;
    while (count > 0) {
        const int length = packets[--count];
        if (length > 0) {
            out->push_back(static_cast<unsigned char>(length - 1));
            out->insert(out->end(), t + at, t + at + length);
            at += length;
        } else {
            out->push_back(static_cast<unsigned char>(257 + length));
            out->push_back(t[at]);
            at -= length;
        }
    }
}
