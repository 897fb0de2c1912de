// The test set on disk: one PNG per page (and per specked page its clean
// twin), and truth.tsv with one line of truth per page.
#pragma once

#include <string>
#include <vector>

#include "tools/cleanup-pages/page_set.h"

namespace velmo::cleanup_pages {

// Writes every page of the set into dir (which must exist).
void write_set(const std::string& dir, uint32_t seed = default_seed);

// The truth of every page written to dir; empty if there is none.
std::vector<Truth> read_truths(const std::string& dir);

// The page itself (clean: its specked page's clean twin); throws if missing.
PageImage read_page(const std::string& dir, const Truth& truth, bool clean = false);

}  // namespace velmo::cleanup_pages
