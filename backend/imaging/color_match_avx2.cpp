// ColorMatch with AVX2, byte for byte the same as the per-pixel arithmetic.
//
// One pixel's eight corner nodes lie in four pairs of neighbouring nodes
// (the two values of the third index), each pair six bytes in a row; four
// 8-byte loads fetch them all. One byte shuffle spreads the bytes of two
// output channels, another the third, into 16-bit lanes beside a copy of
// the pixel's eight weights stored as 16-bit numbers in the same order, and
// vpmaddwd forms the products and adds them in pairs. The rest is adding
// the partial sums of four pixels together and the shift by 10.
#if defined(__x86_64__)
#include <immintrin.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "backend/imaging/color_match_kernels.h"

namespace velmo::color_kernels {

namespace {

using data_files::node_offset;

// Per channel value, its share of the weight-table position (cell type bit
// and step) and of the node offset (the cell's node), so that both are
// three lookups and two additions per pixel.
struct ChannelShares {
    std::array<uint32_t, 256> weight_position;
    std::array<uint32_t, 256> node;
};

std::array<ChannelShares, 3> make_shares() {
    std::array<ChannelShares, 3> shares{};
    constexpr uint32_t kTypeStride = 729;
    const uint32_t type_bit[3] = {4, 2, 1};
    const uint32_t step_stride[3] = {81, 9, 1};
    const uint32_t node_stride[3] = {node_offset(1, 0, 0), node_offset(0, 1, 0),
                                     node_offset(0, 0, 1)};
    for (int c = 0; c < 3; ++c) {
        for (uint32_t v = 0; v < 256; ++v) {
            const uint32_t full_cell = v < 248 ? type_bit[c] : 0;
            shares[c].weight_position[v] = full_cell * kTypeStride + (v & 7) * step_stride[c];
            shares[c].node[v] = (v >> 3) * node_stride[c];
        }
    }
    return shares;
}

// The weights of one position as 16-bit numbers, laid out for the shuffled
// node bytes: corners 0..3 twice in the low 128 bits, 4..7 twice in the
// high ones.
struct alignas(32) PackedWeights {
    int16_t w[16];
};

struct Tables {
    std::array<ChannelShares, 3> shares;
    std::unique_ptr<PackedWeights[]> weights;  // [type * 729 + position]
};

// The weights are a pure function of the cell geometry, the same in every
// colour-match object: they are built here once, whatever object comes first.
const Tables& tables() {
    static Tables t;
    static std::once_flag built;
    std::call_once(built, [] {
        t.shares = make_shares();
        const std::unique_ptr<ColorMatchTable> plain(new ColorMatchTable);
        CreateWeightTable(plain.get());
        t.weights.reset(new PackedWeights[8 * 729]);
        for (int type = 0; type < 8; ++type) {
            for (int pos = 0; pos < 729; ++pos) {
                PackedWeights& p = t.weights[static_cast<size_t>(type * 729 + pos)];
                for (int k = 0; k < 16; ++k) {
                    const int corner = (k >= 8 ? 4 : 0) + (k & 3);
                    p.w[k] = static_cast<int16_t>(plain->weight[type][pos][corner]);
                }
            }
        }
    });
    return t;
}

// The partial sums of one pixel: per 128-bit half (corners with the first
// index at 0, at 1) the channel sums in the order out0, out1, out2, 0, each
// still split in two.
__attribute__((target("avx2"))) inline __m256i pixel_sums(const uint8_t* px, const Tables& t,
                                                          const uint8_t* nodes) {
    // The pair loads, low to high: corners 0/1, 2/3, 4/5, 6/7.
    static constexpr uint32_t kPair[4] = {node_offset(0, 0, 0), node_offset(0, 1, 0),
                                          node_offset(1, 0, 0), node_offset(1, 1, 0)};
    const uint32_t position = t.shares[0].weight_position[px[0]] +
                              t.shares[1].weight_position[px[1]] +
                              t.shares[2].weight_position[px[2]];
    const uint8_t* base =
        nodes + t.shares[0].node[px[0]] + t.shares[1].node[px[1]] + t.shares[2].node[px[2]];
    auto load8 = [](const uint8_t* at) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    };
    const __m128i lo = _mm_unpacklo_epi64(load8(base + kPair[0]), load8(base + kPair[1]));
    const __m128i hi = _mm_unpacklo_epi64(load8(base + kPair[2]), load8(base + kPair[3]));
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    // In each half the corners' bytes sit at 0-2, 3-5, 8-10, 11-13; node
    // byte 2 feeds out0, byte 1 out1, byte 0 out2.
    const __m256i out01 = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(2, -1, 5, -1, 10, -1, 13, -1, 1, -1, 4, -1, 9, -1, 12, -1, 2, -1, 5,
                                -1, 10, -1, 13, -1, 1, -1, 4, -1, 9, -1, 12, -1));
    const __m256i out2 = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(0, -1, 3, -1, 8, -1, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1,
                                3, -1, 8, -1, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.weights[position].w));
    return _mm256_hadd_epi32(_mm256_madd_epi16(out01, w), _mm256_madd_epi16(out2, w));
}

// Two pixels' sums to their finished channels: [a0 a1 a2 0 | b0 b1 b2 0].
__attribute__((target("avx2"))) inline __m256i finish_two(__m256i a, __m256i b) {
    const __m256i sum = _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20),
                                         _mm256_permute2x128_si256(a, b, 0x31));
    // sum >> 10 when below 256 << 10, else 255: the same as the smaller of the two.
    return _mm256_min_epi32(_mm256_srli_epi32(sum, 10), _mm256_set1_epi32(255));
}

// Four pixels at a time; with kTone the finished channels are looked up in
// the tone table before they are narrowed to bytes.
template <bool kTone>
__attribute__((target("avx2"))) void interpolate_rows(const ColorMatchTable& match,
                                                      const ToneTable* tone, const uint8_t* src,
                                                      uint8_t* dst, uint32_t pixels) {
    const Tables& t = tables();
    const uint8_t* nodes = match.node_data;
    const __m128i compact = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    uint32_t p = 0;
    // Four pixels are read before any of their bytes is written, so dst may
    // be src.
    for (; p + 4 <= pixels; p += 4) {
        const uint8_t* in = src + 3 * p;
        __m256i s01 = finish_two(pixel_sums(in, t, nodes), pixel_sums(in + 3, t, nodes));
        __m256i s23 = finish_two(pixel_sums(in + 6, t, nodes), pixel_sums(in + 9, t, nodes));
        if constexpr (kTone) {
            // Every lane holds 0..255 (the fourth of each pixel 0, which the
            // compaction drops).
            s01 = _mm256_i32gather_epi32(tone->wide, s01, 4);
            s23 = _mm256_i32gather_epi32(tone->wide, s23, 4);
        }
        // 32-bit channels to bytes: pixels 0 and 2 land in the low half, 1
        // and 3 in the high one.
        const __m256i words = _mm256_packus_epi32(s01, s23);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m128i ordered =
            _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        const __m128i packed = _mm_shuffle_epi8(ordered, compact);
        uint8_t* out = dst + 3 * p;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
        const uint32_t last = static_cast<uint32_t>(_mm_extract_epi32(packed, 2));
        std::memcpy(out + 8, &last, 4);
    }
    interpolate_scalar(match, tone, src + 3 * p, dst + 3 * p, pixels - p);
}

}  // namespace

void interpolate_avx2(const ColorMatchTable& match, const ToneTable* tone, const uint8_t* src,
                      uint8_t* dst, uint32_t pixels) {
    with_tone(tone, [&](auto fused) {
        interpolate_rows<decltype(fused)::value>(match, tone, src, dst, pixels);
    });
}

bool avx2_supported() {
    return __builtin_cpu_supports("avx2");
}

}  // namespace velmo::color_kernels
#endif
