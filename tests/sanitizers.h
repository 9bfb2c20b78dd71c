// What a sanitizer build changes for the tests that start the programs:
// the variables that carry its settings to them, and whether the process's
// memory is the program's own (a sanitizer's shadow memory and reserved
// address space are not).
#ifndef TOVRENNA_TESTS_SANITIZERS_H_
#define TOVRENNA_TESTS_SANITIZERS_H_

namespace tovrenna {

// GCC tells by a macro, clang by a feature test.
#if defined(__has_feature)
#define TOVRENNA_TEST_HAS_FEATURE(x) __has_feature(x)
#else
#define TOVRENNA_TEST_HAS_FEATURE(x) 0
#endif

inline constexpr bool kAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__) || TOVRENNA_TEST_HAS_FEATURE(address_sanitizer)
    true;
#else
    false;
#endif

inline constexpr bool kThreadSanitizer =
#if defined(__SANITIZE_THREAD__) || TOVRENNA_TEST_HAS_FEATURE(thread_sanitizer)
    true;
#else
    false;
#endif

/// The only variables a started program takes from the test process.
inline constexpr const char* kSanitizerVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                                      "TSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"};

}  // namespace tovrenna

#endif  // TOVRENNA_TESTS_SANITIZERS_H_
