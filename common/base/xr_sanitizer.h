// XR_ADDRESS_SANITIZER: 1 when the build runs under AddressSanitizer, with
// GCC or clang (which name it differently), else 0.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define XR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XR_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef XR_ADDRESS_SANITIZER
#define XR_ADDRESS_SANITIZER 0
#endif
