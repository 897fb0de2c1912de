// Captures what the debug log writes, as the messages without their
// "LEVEL: File[ .. ], at Line[ .. ] : " prefixes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "log/debug_log.h"

namespace velmo::test {

class LogCapture {
  public:
    LogCapture() : file_(std::tmpfile()) { yv_dbg_start(file_, file_, file_); }
    ~LogCapture() {
        log::stop();
        std::fclose(file_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Each message with its trailing newline.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        std::fflush(file_);
        std::rewind(file_);
        char line[2048];
        while (std::fgets(line, sizeof line, file_) != nullptr) {
            std::string text = line;
            std::size_t start = text.find(" ] : ");
            result.push_back(start == std::string::npos ? text : text.substr(start + 5));
        }
        return result;
    }

    bool contains(const std::string& message) const {
        for (const auto& m : messages())
            if (m == message) return true;
        return false;
    }

  private:
    FILE* file_;
};

}  // namespace velmo::test
