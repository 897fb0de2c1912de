// The column tables of horizontal scaling: which device columns downscaling
// drops, and how many pixels upscaling interpolates after each one.
#include <new>

#include "backend/core/log_source.h"
#include "backend/imaging/scale_plans.h"
#include "backend/imaging/scaling.h"
#include "log/debug_log.h"

namespace velmo {

std::unique_ptr<uint8_t[]> g_DeleteTable;
std::unique_ptr<uint8_t[]> g_InsertTable;

namespace {

constexpr const char* kLogSource = log_source::kProcessImage;

bool allocate(std::unique_ptr<uint8_t[]>* table, uint32_t columns) {
    table->reset(new (std::nothrow) uint8_t[columns]());
    if (!*table) DBG_ERR("Allocate memory failed\n");
    return *table != nullptr;
}

}  // namespace

int FillDeleteTable(SaneLayerDevice* handle) {
    const uint32_t columns = handle->dev_params.WidthPixels;
    scale_plans::g_drop_plan.reset();
    if (!allocate(&g_DeleteTable, columns)) return 0;
    int64_t to_drop = static_cast<int64_t>(columns) - handle->scanparams.WidthPixels;
    const float step = 1.0f - handle->x_zoom;
    int last = 0;
    // A column goes where the running count (i + 1) * (1 - zoom) passes a
    // whole number.
    for (uint32_t i = 0; i < columns && to_drop > 0; ++i) {
        const int v = static_cast<int>(static_cast<float>(i + 1) * step);
        if (v > last) {
            g_DeleteTable[i] = 1;
            --to_drop;
            last = v;
        }
    }
    // Without its layouts (memory short) the row compaction takes the plain
    // per-column loop; the bytes are the same.
    scale_plans::g_drop_plan = scale_plans::make_drop_plan(g_DeleteTable.get(), columns);
    return 1;
}

int FillInsertTable(SaneLayerDevice* handle) {
    const uint32_t columns = handle->dev_params.WidthPixels;
    scale_plans::g_widen_plan.reset();
    if (!allocate(&g_InsertTable, columns)) return 0;
    const int whole = static_cast<int>(handle->x_zoom);
    const float frac = handle->x_zoom - static_cast<float>(whole);
    int last = 0;
    for (uint32_t i = 0; i < columns; ++i) {
        int entry = whole - 1;
        const int v = static_cast<int>(static_cast<float>(i + 1) * frac);
        if (v > last) {
            ++entry;
            last = v;
        }
        g_InsertTable[i] = static_cast<uint8_t>(entry > 0 ? entry : 0);
    }
    scale_plans::g_widen_plan = scale_plans::make_widen_plan(g_InsertTable.get(), columns);
    return 1;
}

void free_scale_tables() {
    scale_plans::g_drop_plan.reset();
    scale_plans::g_widen_plan.reset();
    g_DeleteTable.reset();
    g_InsertTable.reset();
}

}  // namespace velmo
