// A scan's layouts derived from the column tables, so that the per-row
// stages move blocks of bytes with one shuffle each instead of deciding
// column by column. Built with the tables, freed with them; a stage uses a
// layout only while the table it was made from is still the one in place,
// and otherwise takes the plain per-column loops.
#pragma once

#include <cstdint>
#include <memory>

namespace velmo::scale_plans {

constexpr uint32_t kGreyBlock = 16;   // grey (and black/white) columns per block
constexpr uint32_t kColourBlock = 5;  // colour pixels per block: 15 of the 16 bytes loaded

// A byte shuffle: lane j takes byte lane[j] of the block (0x80: zero).
struct alignas(16) Shuffle {
    uint8_t lane[16];
};

// How the kept columns of one 16-column black/white block vote. A kept
// column's group is the dropped columns just before it and itself; its dark
// count is the running count of dark columns at it minus the count just
// before the group, which lies in the previous block or in this one.
struct alignas(16) VoteBlock {
    uint8_t before_group_in_previous[16];  // lane of that count, 0x80 when not there
    uint8_t before_group_in_this[16];
    uint8_t dark_needed[16];  // the dark count that turns the column black
    uint8_t copy[16];         // 0xFF: a kept column without a group, copied as it is
};

struct DropPlan {
    const uint8_t* table = nullptr;  // the delete_table it was made from
    uint32_t columns = 0;
    uint32_t kept = 0;  // columns not marked

    // Grey and black/white: per block its compaction and the kept columns
    // before it (grey_blocks + 1 entries); vote is null when some group is
    // longer than a block.
    uint32_t grey_blocks = 0;
    std::unique_ptr<Shuffle[]> grey_pack;
    std::unique_ptr<uint32_t[]> grey_kept_before;
    std::unique_ptr<VoteBlock[]> vote;

    // Colour: the same over 5-pixel blocks, counts in pixels.
    uint32_t colour_blocks = 0;
    std::unique_ptr<Shuffle[]> colour_pack;
    std::unique_ptr<uint32_t[]> colour_kept_before;
};

// Sixteen output bytes of a widened row's main pass, in two halves of
// eight: each byte is (wl * left + wr * right) / (wl + wr) of two bytes of
// its half's 16-byte window at base, the division done as a multiplication
// by the reciprocal.
struct alignas(32) WidenUnit {
    uint8_t pairs[32];         // (left, right) offsets from the half's base per output byte
    int8_t weights[32];        // (wl, wr)
    uint16_t reciprocal[16];   // ceil(2^16 / (wl + wr))
    uint16_t device_byte[16];  // 0xFFFF where the output is a device byte itself
    uint32_t base[2];
};
constexpr uint32_t kUnitBytes = 16;

struct WidenLayout {
    std::unique_ptr<WidenUnit[]> units;
    uint32_t unit_count = 0;
    uint32_t windowed_units = 0;  // leading units whose windows lie inside the row
    uint32_t full_bytes = 0;      // main-pass bytes of a full row
    uint32_t short_bytes = 0;     // of a short row, whose last pixel is left for its end
};

struct WidenPlan {
    const uint8_t* table = nullptr;  // the insert_table it was made from
    uint32_t columns = 0;
    WidenLayout grey, colour;  // a layout without units cannot serve
};

// The layouts of a table of columns entries; null when memory is short
// (the stages then run their plain loops).
std::unique_ptr<DropPlan> make_drop_plan(const uint8_t* table, uint32_t columns);
std::unique_ptr<WidenPlan> make_widen_plan(const uint8_t* table, uint32_t columns);

// plan when it was made from table (the one now in place) of columns
// entries, else null.
const DropPlan* drop_plan_for(const DropPlan* plan, const uint8_t* table, uint32_t columns);
const WidenPlan* widen_plan_for(const WidenPlan* plan, const uint8_t* table, uint32_t columns);

// Whether this CPU runs the block shuffles of dropping (SSSE3 or NEON) and
// of widening (AVX2 or NEON).
bool simd_supported();
bool widen_simd_supported();

}  // namespace velmo::scale_plans
