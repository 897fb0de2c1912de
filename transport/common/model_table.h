// The scanner family: the model records of models.def, searched in their
// order (reversing feeders, feeders, flatbeds); the first name found wins.
// The bed sizes every model shares stand beside them.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmo {

enum class ModelGroup { Ardf, Adf, Flatbed };

// The name is held in the record, not pointed to, so that the table needs
// no relocation when a library is loaded and stays in read-only data.
inline constexpr std::size_t kModelNameSize = 16;
struct ModelRecord {
    char name[kModelNameSize];  // canonical spelling, as the scanner reports it
    ModelGroup group;
};

inline constexpr ModelRecord kModels[] = {
#define VELMO_MODEL(name, group) {name, ModelGroup::group},
#include "transport/common/models.def"
#undef VELMO_MODEL
};

// The glass is Letter wide and A4 long; the feeder takes Legal-length
// sheets of the same width.
inline constexpr double kBedWidthInches = 8.5;
inline constexpr double kFlatbedLengthInches = 11.693;
inline constexpr float kFeederLengthInches = 14.0f;

struct ModelMatch {
    const char* name = nullptr;  // canonical spelling, null when none matched
    ModelGroup group = ModelGroup::Ardf;
    explicit operator bool() const { return name != nullptr; }
};

// The first model of the table that occurs in text as a substring.
ModelMatch find_model(std::string_view text);

// The first model of a group in the table's order; null for an empty group.
const char* first_model_of(ModelGroup group);

// The name of a group as the log spells it ("ARDFModels", ...).
const char* model_group_name(ModelGroup group);

}  // namespace velmo
