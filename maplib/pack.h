// Packing one-byte pixels into bits, for the PBM and PNG writers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// pack8 reads eight pixels as one little-endian word. Every target this
// builds for (x86-64, ARM, WebAssembly) is little-endian.
static_assert(std::endian::native == std::endian::little, "pack8 assumes a little-endian target");

// Eight one-byte pixels (0 or 1), leftmost first, packed into one PBM byte
// with the leftmost pixel in the most significant bit.
inline unsigned pack8(const unsigned char* px) {
    std::uint64_t v;
    std::memcpy(&v, px, 8);
    // Byte i of v holds pixel i in bit 8i; the multiply gathers bit 8i into
    // bit 63 - i, so the top byte is the packed result.
    return static_cast<unsigned>((v * 0x8040201008040201ULL) >> 56);
}
