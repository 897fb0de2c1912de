// The column tables of horizontal scaling: which device columns downscaling
// drops, and how many pixels upscaling interpolates after each one.
#include <new>

#include "backend/core/log_source.h"
#include "backend/imaging/scale_plans.h"
#include "backend/imaging/scaling.h"
#include "log/debug_log.h"

namespace velmo {

namespace {

constexpr const char* kLogSource = log_source::kProcessImage;

bool allocate(std::unique_ptr<uint8_t[]>* table, uint32_t columns) {
    table->reset(new (std::nothrow) uint8_t[columns]());
    if (!*table) DBG_ERR("Allocate memory failed\n");
    return *table != nullptr;
}

}  // namespace

int FillDeleteTable(ScaleTables& tables, const RowGeometry& geometry) {
    const uint32_t columns = geometry.device_columns;
    tables.drop_plan.reset();
    if (!allocate(&tables.delete_table, columns)) return 0;
    uint8_t* marks = tables.delete_table.get();
    int64_t to_drop = static_cast<int64_t>(columns) - geometry.image_columns;
    const float step = 1.0f - geometry.x_zoom;
    int last = 0;
    // A column goes where the running count (i + 1) * (1 - zoom) passes a
    // whole number.
    for (uint32_t i = 0; i < columns && to_drop > 0; ++i) {
        const int v = static_cast<int>(static_cast<float>(i + 1) * step);
        if (v > last) {
            marks[i] = 1;
            --to_drop;
            last = v;
        }
    }
    // Without its layouts (memory short) the row compaction takes the plain
    // per-column loop; the bytes are the same.
    tables.drop_plan = scale_plans::make_drop_plan(marks, columns);
    return 1;
}

int FillInsertTable(ScaleTables& tables, const RowGeometry& geometry) {
    const uint32_t columns = geometry.device_columns;
    tables.widen_plan.reset();
    if (!allocate(&tables.insert_table, columns)) return 0;
    uint8_t* entries = tables.insert_table.get();
    const int whole = static_cast<int>(geometry.x_zoom);
    const float frac = geometry.x_zoom - static_cast<float>(whole);
    int last = 0;
    for (uint32_t i = 0; i < columns; ++i) {
        int entry = whole - 1;
        const int v = static_cast<int>(static_cast<float>(i + 1) * frac);
        if (v > last) {
            ++entry;
            last = v;
        }
        entries[i] = static_cast<uint8_t>(entry > 0 ? entry : 0);
    }
    tables.widen_plan = scale_plans::make_widen_plan(entries, columns);
    return 1;
}

}  // namespace velmo
