/*
 * Holds one string constant, inline so that all including sources share it.
 */
#pragma once
namespace velmo::usb {
inline constexpr char kLogSource[] = "brisa_usb";
}
