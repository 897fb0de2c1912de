#include "transport/common/model_table.h"

namespace velmo {

namespace {

struct Group {
    ModelGroup group;
    std::span<const char* const> names;
};

constexpr Group kSearchOrder[] = {
    {ModelGroup::Ardf, kARDFModels},
    {ModelGroup::Adf, kADFModels},
    {ModelGroup::Flatbed, kFBModels},
};

}  // namespace

ModelMatch find_model(std::string_view text) {
    for (const Group& g : kSearchOrder) {
        for (const char* name : g.names) {
            if (text.find(name) != std::string_view::npos) return {name, g.group};
        }
    }
    return {};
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
