// The log source names of the backend's file groups.
#pragma once
namespace velmo::log_source {
inline constexpr char kBrisa[] = "orvane_brisa";          // SANE entry points
inline constexpr char kSanei[] = "brisa_sanei";           // devices, options, protocol, reading
inline constexpr char kProcessImage[] = "process_image";  // image processing
inline constexpr char kArdf[] = "brisa_ardf";             // page store and feeder
}  // namespace velmo::log_source
