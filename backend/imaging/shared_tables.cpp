// One immutable table per data file, behind one lock.
#include "backend/imaging/shared_tables.h"

#include <map>
#include <mutex>

#include "backend/imaging/gamma_table.h"

namespace velmo {
namespace {

// Looks a table up by name in its kind's map and, on a miss, loads it from the path and stores it
// there. Colour and gamma tables have separate maps but one mutex, so a slow load of either kind
// holds up lookups of both. Callers share ownership, so clearing the maps frees only tables nobody
// else still holds.
struct Held {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const ColorMatchTable>> colour;
    std::map<std::string, std::shared_ptr<const GammaTable>> gamma;
};

Held& held() {
    static Held tables;
    return tables;
}

std::shared_ptr<const ColorMatchTable> load_color_match(const char* path) {
    auto table = std::make_shared<ColorMatchTable>();
    InitColorMatch(table.get());
    if (LoadCMFile(table.get(), path) == 0) return nullptr;
    return table;
}

std::shared_ptr<const GammaTable> load_gamma(const char* path) {
    auto table = std::make_shared<GammaTable>();
    if (LoadGrayGammaTable(path, table->data()) == 0) return nullptr;
    return table;
}

// The held table, or a fresh load remembered when it succeeded. The load
// runs under the lock: two first starts read the file once.
template <typename Table, typename Load>
std::shared_ptr<const Table> find_or_load(std::map<std::string, std::shared_ptr<const Table>>& map,
                                          const std::string& name, const char* path, Load load) {
    // The mutex is not recursive, so load must not come back into this function or
    // release_shared_tables.
    const std::lock_guard<std::mutex> guard(held().lock);
    // The key is name alone: while it is held, a call with another path still gets the table
    // loaded first.
    if (auto found = map.find(name); found != map.end()) return found->second;
    std::shared_ptr<const Table> table = load(path);
    if (table != nullptr) map.emplace(name, table);
    return table;
}

}  // namespace

std::shared_ptr<const ColorMatchTable> shared_color_match(const std::string& name,
                                                          const char* path) {
    return find_or_load(held().colour, name, path, load_color_match);
}

std::shared_ptr<const GammaTable> shared_gamma_table(const std::string& name, const char* path) {
    return find_or_load(held().gamma, name, path, load_gamma);
}

void release_shared_tables() {
    Held& tables = held();
    // Waits for a load in progress, whose table is then forgotten too.
    const std::lock_guard<std::mutex> guard(tables.lock);
    tables.colour.clear();
    tables.gamma.clear();
}

}  // namespace velmo
