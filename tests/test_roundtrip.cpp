// Round trip: random bitmaps, encoded by the test writer in both encodings
// with every variation, convert back to exactly their bits.
#include <gtest/gtest.h>

#include <random>

#include "harness.h"

namespace {

TEST(RoundTrip, RandomBitmapsInBothEncodingsUnderEveryFlagCombination) {
    std::mt19937 rng(20261215);
    for (int round = 0; round < 300; ++round) {
        const int h = std::uniform_int_distribution<int>(0, 12)(rng);
        // Mostly narrow rows, some wider than a 129-byte packet.
        const int w = round % 4 == 0 ? std::uniform_int_distribution<int>(130, 400)(rng)
                                     : std::uniform_int_distribution<int>(1, 40)(rng);
        const bitmap bm = random_bitmap(rng, h, w);
        const unsigned char packet_revisions[] = {'1', '3', 0x00, 0xFF};
        const bytes files[] = {
            mda_file(h, w, '0', encode_byte_runs(bm, &rng)),
            mda_file(h, w, packet_revisions[round % 4], encode_row_packets(bm, &rng)),
        };
        for (const bytes& file : files) {
            for (int combo = 0; combo < 8; ++combo) {
                const convert_flags f{combo & 1, (combo >> 1) & 1, (combo >> 2) & 1};
                const conversion r = convert_bytes(file, f);
                ASSERT_TRUE(r.ok) << "round " << round << ": " << r.error;
                ASSERT_EQ(r.out, reference_pbm(bm, f))
                    << "round " << round << ", H " << h << ", W " << w << ", revision " << int(file[21])
                    << ", flags a" << f.ascii_output << " d" << f.double_height << " i" << f.invert_colours;
            }
        }
    }
}

} // namespace
