/*
 * Defines the name string that the opened-device list is constructed with.
 */
#pragma once
namespace velmo::net {
inline constexpr char kLogSource[] = "corvex_net";
}
