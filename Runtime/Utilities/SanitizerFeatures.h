#pragma once
// TAVIX_ADDRESS_SANITIZER is defined when this file is compiled with AddressSanitizer (and so LeakSanitizer). GCC
// says so through __SANITIZE_ADDRESS__, clang only through __has_feature; code that poisons its own heaps or tells
// the leak checker what to leave alone tests this one name, so neither compiler silently builds it out.

#if defined(__SANITIZE_ADDRESS__)
#define TAVIX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVIX_ADDRESS_SANITIZER 1
#endif
#endif
