// A fixed log line kept inside a table of such lines. The text is held in
// place rather than pointed to, so a constant table of them has nothing for
// the loader to relocate and stays in read-only memory.
#pragma once

#include <cstddef>

namespace velmo {

class LogLine {
  public:
    static constexpr std::size_t kCapacity = 64;

    // No line.
    constexpr LogLine() = default;
    // The tables list their lines as literals; one too long does not build.
    template <std::size_t N>
    constexpr LogLine(const char (&text)[N]) {  // NOLINT(google-explicit-constructor)
        static_assert(N <= kCapacity, "a fixed log line holds at most 63 characters");
        for (std::size_t i = 0; i < N; ++i) text_[i] = text[i];
    }

    constexpr bool empty() const { return text_[0] == '\0'; }
    constexpr const char* c_str() const { return text_; }

  private:
    char text_[kCapacity] = {};
};

}  // namespace velmo
