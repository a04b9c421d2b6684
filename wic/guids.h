// The decoder's identities: its class, the container format it reads and
// its vendor, each tessly's own, and the names and values the registry
// gives them.
#pragma once

#include <windows.h>

// The decoder's class: {185FDF1A-0F99-4C58-9734-EC53B3460B59}.
constexpr GUID decoder_class = {0x185fdf1a, 0x0f99, 0x4c58, {0x97, 0x34, 0xec, 0x53, 0xb3, 0x46, 0x0b, 0x59}};
constexpr wchar_t decoder_class_text[] = L"{185FDF1A-0F99-4C58-9734-EC53B3460B59}";

// The container format, MDA and MDP files: {393E6D93-FB37-4277-A21C-0CC620F6AE3B}.
constexpr GUID container_format = {0x393e6d93, 0xfb37, 0x4277, {0xa2, 0x1c, 0x0c, 0xc6, 0x20, 0xf6, 0xae, 0x3b}};
constexpr wchar_t container_format_text[] = L"{393E6D93-FB37-4277-A21C-0CC620F6AE3B}";

// The vendor: {94C7CCF0-B79D-462E-BA96-B92DBFA4C872}.
constexpr wchar_t vendor_text[] = L"{94C7CCF0-B79D-462E-BA96-B92DBFA4C872}";

// The one pixel format of a frame, 8-bit grey (GUID_WICPixelFormat8bppGray).
constexpr GUID grey_format = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x08}};
constexpr wchar_t grey_format_text[] = L"{6FDDC324-4E03-4BFE-B185-3D77768DC908}";
