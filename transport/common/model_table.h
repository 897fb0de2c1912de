// The scanner family: seven model names in three groups, searched in the
// order reversing feeder, feeder, flatbed; the first name found wins.
#pragma once

#include <span>
#include <string_view>

namespace velmo {

enum class ModelGroup { Ardf, Adf, Flatbed };

inline constexpr const char* kARDFModels[] = {"LX 150W", "LX 150V", "LX 1900K", "LX 170E",
                                              "LX 170G"};
inline constexpr const char* kADFModels[] = {"LX 100D"};
inline constexpr const char* kFBModels[] = {"LX 100A"};

struct ModelMatch {
    const char* name = nullptr;  // canonical spelling, null when none matched
    ModelGroup group = ModelGroup::Ardf;
    explicit operator bool() const { return name != nullptr; }
};

// The first model of the table that occurs in text as a substring.
ModelMatch find_model(std::string_view text);

// The name of a group as the log spells it ("ARDFModels", ...).
const char* model_group_name(ModelGroup group);

}  // namespace velmo
