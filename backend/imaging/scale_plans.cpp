// Building the block layouts of the column tables.
#include "backend/imaging/scale_plans.h"

#include <new>

namespace velmo::scale_plans {

namespace {

constexpr uint8_t kNowhere = 0x80;  // a shuffle lane that gives 0

template <typename T>
bool allocate(std::unique_ptr<T[]>* array, uint64_t count) {
    array->reset(new (std::nothrow) T[count == 0 ? 1 : count]());
    return *array != nullptr;
}

// The compaction of one block of pixels pixels of pixel_bytes bytes:
// the kept pixels' bytes first, every other lane its own byte, so that a
// lane past the kept ones rewrites what is already there when nothing
// before the block was dropped. Returns the pixels kept.
uint32_t fill_pack(const uint8_t* marks, uint32_t pixels, uint32_t pixel_bytes, Shuffle* pack) {
    uint32_t lane = 0, kept = 0;
    for (uint32_t px = 0; px < pixels; ++px) {
        if (marks[px] != 0) continue;
        for (uint32_t b = 0; b < pixel_bytes; ++b)
            pack->lane[lane++] = static_cast<uint8_t>(px * pixel_bytes + b);
        ++kept;
    }
    for (; lane < 16; ++lane) pack->lane[lane] = static_cast<uint8_t>(lane);
    return kept;
}

bool fill_blocks(const uint8_t* table, uint32_t blocks, uint32_t pixels, uint32_t pixel_bytes,
                 std::unique_ptr<Shuffle[]>* pack, std::unique_ptr<uint32_t[]>* kept_before) {
    if (!allocate(pack, blocks) || !allocate(kept_before, uint64_t{blocks} + 1)) return false;
    (*kept_before)[0] = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t kept = fill_pack(table + b * pixels, pixels, pixel_bytes, &(*pack)[b]);
        (*kept_before)[b + 1] = (*kept_before)[b] + kept;
    }
    return true;
}

// The vote of each full block; false when a group reaches back further
// than the previous block.
bool fill_votes(const uint8_t* table, uint32_t blocks, VoteBlock* votes) {
    int64_t group_start = 0;
    for (uint32_t k = 0; k < blocks * kGreyBlock; ++k) {
        VoteBlock& v = votes[k / kGreyBlock];
        const uint32_t lane = k % kGreyBlock;
        v.before_group_in_previous[lane] = kNowhere;
        v.before_group_in_this[lane] = kNowhere;
        if (table[k] != 0) continue;
        const int64_t size = static_cast<int64_t>(k) - group_start + 1;
        const int64_t before = group_start - 1;
        const int64_t block_start = static_cast<int64_t>(k - lane);
        group_start = k + 1;
        if (size == 1) {
            v.copy[lane] = 0xFF;
            continue;
        }
        // Black when dark + 2 >= light and dark >= 1, light being the rest
        // of the group.
        const int64_t needed = (size - 1) / 2 > 1 ? (size - 1) / 2 : 1;
        if (before < block_start - static_cast<int64_t>(kGreyBlock)) return false;
        v.dark_needed[lane] = static_cast<uint8_t>(needed);
        if (before >= block_start) {
            v.before_group_in_this[lane] = static_cast<uint8_t>(before - block_start);
        } else if (before >= 0) {
            v.before_group_in_previous[lane] =
                static_cast<uint8_t>(before - block_start + kGreyBlock);
        }
    }
    return true;
}

// One output byte of the main pass.
struct Lane {
    uint32_t left, right;
    uint32_t wl, wr;
    bool device;
};

// Walks the main pass of a widened row: every device pixel followed by the
// pixels the table interpolates after it, as pixel_bytes lanes each.
template <typename Emit>
void walk_main_pass(const uint8_t* table, uint32_t columns, uint32_t p, Emit&& emit) {
    for (uint32_t j = 0; j < columns; ++j) {
        const uint32_t right = j + 1 < columns ? j + 1 : j;
        for (uint32_t ch = 0; ch < p; ++ch) emit(Lane{p * j + ch, p * j + ch, 1, 1, true}, j);
        const uint32_t c = table[j];
        for (uint32_t m = 1; m <= c; ++m) {
            for (uint32_t ch = 0; ch < p; ++ch)
                emit(Lane{p * j + ch, p * right + ch, c - m + 1, m, false}, j);
        }
    }
}

// The reciprocal stays exact for sums up to 255 times a divisor of 16.
constexpr uint32_t kLargestDivisor = 16;

void fill_layout(const uint8_t* table, uint32_t columns, uint32_t p, WidenLayout* layout) {
    uint64_t bytes = 0;
    for (uint32_t j = 0; j < columns; ++j) {
        if (table[j] + 1u > kLargestDivisor) return;
        bytes += uint64_t{p} * (1u + table[j]);
    }
    const uint64_t units = (bytes + kUnitBytes - 1) / kUnitBytes;
    if (bytes > UINT32_MAX - kUnitBytes || !allocate(&layout->units, units)) return;
    layout->unit_count = static_cast<uint32_t>(units);
    const uint32_t row_bytes = columns * p;
    uint32_t at = 0;
    bool fits = true;
    walk_main_pass(table, columns, p, [&](const Lane& lane, uint32_t j) {
        if (j + 1 < columns) layout->short_bytes = at + 1;
        WidenUnit& u = layout->units[at / kUnitBytes];
        const uint32_t slot = at % kUnitBytes, half = slot / 8;
        // A half's window starts at its first lane's pixel: the lanes after
        // it never reach back before that pixel.
        if (slot % 8 == 0) u.base[half] = p * j;
        const uint32_t left = lane.left - u.base[half], right = lane.right - u.base[half];
        if (left >= 16 || right >= 16) fits = false;
        u.pairs[2 * slot] = static_cast<uint8_t>(left);
        u.pairs[2 * slot + 1] = static_cast<uint8_t>(right);
        u.weights[2 * slot] = static_cast<int8_t>(lane.wl);
        u.weights[2 * slot + 1] = static_cast<int8_t>(lane.wr);
        const uint32_t d = lane.wl + lane.wr;
        u.reciprocal[slot] = static_cast<uint16_t>(((1u << 16) + d - 1) / d);
        u.device_byte[slot] = lane.device ? 0xFFFF : 0;
        ++at;
    });
    if (!fits) {
        layout->units.reset();
        layout->unit_count = 0;
        return;
    }
    layout->full_bytes = at;
    auto windowed = [&](const WidenUnit& u) {
        return uint64_t{u.base[0]} + 16 <= row_bytes && uint64_t{u.base[1]} + 16 <= row_bytes;
    };
    while (layout->windowed_units < layout->unit_count &&
           windowed(layout->units[layout->windowed_units])) {
        ++layout->windowed_units;
    }
}

}  // namespace

std::unique_ptr<DropPlan> make_drop_plan(const uint8_t* table, uint32_t columns) {
    std::unique_ptr<DropPlan> plan(new (std::nothrow) DropPlan);
    if (plan == nullptr) return nullptr;
    plan->table = table;
    plan->columns = columns;
    for (uint32_t k = 0; k < columns; ++k) plan->kept += table[k] == 0 ? 1 : 0;
    plan->grey_blocks = columns / kGreyBlock;
    plan->colour_blocks = columns / kColourBlock;
    if (!fill_blocks(table, plan->grey_blocks, kGreyBlock, 1, &plan->grey_pack,
                     &plan->grey_kept_before) ||
        !fill_blocks(table, plan->colour_blocks, kColourBlock, 3, &plan->colour_pack,
                     &plan->colour_kept_before) ||
        !allocate(&plan->vote, plan->grey_blocks)) {
        return nullptr;
    }
    if (!fill_votes(table, plan->grey_blocks, plan->vote.get())) plan->vote.reset();
    return plan;
}

std::unique_ptr<WidenPlan> make_widen_plan(const uint8_t* table, uint32_t columns) {
    std::unique_ptr<WidenPlan> plan(new (std::nothrow) WidenPlan);
    if (plan == nullptr) return nullptr;
    plan->table = table;
    plan->columns = columns;
    fill_layout(table, columns, 1, &plan->grey);
    fill_layout(table, columns, 3, &plan->colour);
    return plan;
}

const DropPlan* drop_plan_for(const DropPlan* plan, const uint8_t* table, uint32_t columns) {
    return plan != nullptr && table != nullptr && plan->table == table && plan->columns == columns
               ? plan
               : nullptr;
}

const WidenPlan* widen_plan_for(const WidenPlan* plan, const uint8_t* table, uint32_t columns) {
    return plan != nullptr && table != nullptr && plan->table == table && plan->columns == columns
               ? plan
               : nullptr;
}

// Every arm64 CPU has NEON; elsewhere there are only the plain loops.
bool simd_supported() {
#if defined(__x86_64__)
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
#elif defined(__aarch64__)
    return true;
#else
    return false;
#endif
}

bool widen_simd_supported() {
#if defined(__x86_64__)
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
#elif defined(__aarch64__)
    return true;
#else
    return false;
#endif
}

}  // namespace velmo::scale_plans
