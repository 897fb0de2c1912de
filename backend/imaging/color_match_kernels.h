// The implementations behind ColorMatch: the plain per-pixel arithmetic and
// a vector one that gives the same bytes (AVX2 on x86-64 where the CPU has
// it, NEON on arm64). ColorMatch picks one at run time; both are visible so
// that they can be held against each other.
#pragma once

#include <cstdint>
#include <type_traits>

#include "backend/imaging/color_match.h"
#include "backend/imaging/tone_curve.h"

namespace velmo::color_kernels {

// Corrects pixels 3-byte pixels from src into dst (src == dst allowed) and
// maps each result byte through tone unless it is null; match must have its
// weights built and a table loaded.
void interpolate_scalar(const ColorMatchTable& match, const ToneTable* tone, const uint8_t* src,
                        uint8_t* dst, uint32_t pixels);
using Kernel = void (*)(const ColorMatchTable& match, const ToneTable* tone, const uint8_t* src,
                        uint8_t* dst, uint32_t pixels);
// Runs body(std::true_type{}) when there is a tone table, else
// body(std::false_type{}): each kernel's loop is compiled once with the
// fused lookup and once without, so that 0/0 costs nothing.
template <typename Body>
void with_tone(const ToneTable* tone, Body body) {
    if (tone != nullptr) {
        body(std::true_type{});
    } else {
        body(std::false_type{});
    }
}

// The vector kernel this CPU runs, or null.
Kernel vector_kernel();

#if defined(__x86_64__)
// Needs a CPU with AVX2 (avx2_supported()).
void interpolate_avx2(const ColorMatchTable& match, const ToneTable* tone, const uint8_t* src,
                      uint8_t* dst, uint32_t pixels);
bool avx2_supported();
#elif defined(__aarch64__)
void interpolate_neon(const ColorMatchTable& match, const ToneTable* tone, const uint8_t* src,
                      uint8_t* dst, uint32_t pixels);
#endif

}  // namespace velmo::color_kernels
