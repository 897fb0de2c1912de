/*
 * Answers every lookup by walking the constant kModels table from the front, with the group order
 * checked at compile time. The names handed out point into that table or at literals, so callers
 * must not free them.
 */
#include "transport/common/model_table.h"

#include <cstddef>
#include <iterator>

namespace velmo {

namespace {

// The search relies on each group's records standing together, in group
// order.
constexpr bool records_in_group_order() {
    for (std::size_t i = 1; i < std::size(kModels); ++i) {
        if (kModels[i].group < kModels[i - 1].group) return false;
    }
    return true;
}
static_assert(records_in_group_order(), "models.def: keep the groups in search order");

}  // namespace

ModelMatch find_model(std::string_view text) {
    for (const ModelRecord& model : kModels) {
        // A name contained in a later record's name hides that record, so the longer name has to
        // stand first.
        if (text.find(model.name) != std::string_view::npos) return {model.name, model.group};
    }
    return {};
}

const char* first_model_of(ModelGroup group) {
    for (const ModelRecord& model : kModels) {
        if (model.group == group) return model.name;
    }
    return nullptr;
}

const char* model_group_name(ModelGroup group) {
    switch (group) {
        case ModelGroup::Ardf:
            return "ARDFModels";
        case ModelGroup::Adf:
            return "ADFModels";
        case ModelGroup::Flatbed:
            return "FBModels";
    }
    return "";
}

}  // namespace velmo
