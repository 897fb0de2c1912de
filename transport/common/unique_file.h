// Sole owner of one stdio stream: closed exactly once, when the owner goes.
#pragma once

#include <cstdio>
#include <memory>

namespace velmo {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace velmo
