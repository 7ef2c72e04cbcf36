// KORSanitizedBuild: whether this code is built with a memory sanitizer
// (AddressSanitizer and its leak checker, or another that shadows memory),
// for what such a build must do otherwise: not bound the address space (the
// shadow memory reserves terabytes), tear down at the end what a process
// end would take (the leak checker looks at what is left).
#pragma once

class KORSanitizedBuild final {
 public:
  KORSanitizedBuild() = delete;

  static constexpr bool Is() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
  }
};
