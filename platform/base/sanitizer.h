#pragma once
// Whether this file is compiled under the address or the thread checker: GCC defines __SANITIZE_*__,
// clang answers __has_feature instead.
#if defined(__SANITIZE_ADDRESS__)
#define SPX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPX_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define SPX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SPX_THREAD_SANITIZER 1
#endif
#endif
