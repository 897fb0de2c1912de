// The data files' tables, each file read once and then shared read-only by
// every page of every handle that uses it. A page holds its own reference,
// so forgetting a table (or loading it again) never touches a page that
// reads it.
#pragma once

#include <memory>
#include <string>

#include "backend/core/page_tables.h"
#include "backend/imaging/color_match.h"

namespace velmo {

// The table of the data file called name, read now from path unless it is
// held already; null (and nothing remembered) when it cannot be loaded.
// Any thread.
std::shared_ptr<const ColorMatchTable> shared_color_match(const std::string& name,
                                                          const char* path);
std::shared_ptr<const GammaTable> shared_gamma_table(const std::string& name, const char* path);

// Forgets every held table, so that the next page reads its file again;
// pages running meanwhile keep theirs. Called when the last handle closes.
void release_shared_tables();

}  // namespace velmo
