#include "platform/byte_scan.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <bit>

namespace platform {

namespace {

// What a search looks for, a byte at a time and as a mask of a vector's
// bytes (one bit each, from movemask).
struct BelowOrEither {
  std::uint8_t limit;
  char a, b;
  bool Is(char c) const { return static_cast<unsigned char>(c) < limit || c == a || c == b; }
#if defined(__SSE2__)
  // Below: x <= limit - 1 where the unsigned minimum of the two is x; a
  // limit of 0 has no byte below it.
  unsigned Mask(__m128i x) const {
    __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(static_cast<char>(limit - 1))), x);
    if (limit == 0) below = _mm_setzero_si128();
    __m128i hits = _mm_or_si128(below, _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(a)), _mm_cmpeq_epi8(x, _mm_set1_epi8(b))));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }
  __attribute__((target("avx2"))) unsigned Mask(__m256i x) const {
    __m256i below = _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(static_cast<char>(limit - 1))), x);
    if (limit == 0) below = _mm256_setzero_si256();
    __m256i hits = _mm256_or_si256(below, _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(a)),
                                                          _mm256_cmpeq_epi8(x, _mm256_set1_epi8(b))));
    return static_cast<unsigned>(_mm256_movemask_epi8(hits));
  }
#endif
};

struct OneOfThree {
  char a, b, c;
  bool Is(char x) const { return x == a || x == b || x == c; }
#if defined(__SSE2__)
  unsigned Mask(__m128i x) const {
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(a)), _mm_cmpeq_epi8(x, _mm_set1_epi8(b))),
                                _mm_cmpeq_epi8(x, _mm_set1_epi8(c)));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }
  __attribute__((target("avx2"))) unsigned Mask(__m256i x) const {
    __m256i hits = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(a)), _mm256_cmpeq_epi8(x, _mm256_set1_epi8(b))),
        _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c)));
    return static_cast<unsigned>(_mm256_movemask_epi8(hits));
  }
#endif
};

// A vector at a time; the last one ends at the end of the bytes and so
// overlaps bytes already looked at, none of which was a hit.
template <typename Sought>
std::size_t Search16(const char* bytes, std::size_t n, const Sought& sought) {
#if defined(__SSE2__)
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      if (unsigned hits = sought.Mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i))))
        return i + static_cast<std::size_t>(std::countr_zero(hits));
    }
    if (i == n) return n;
    unsigned hits = sought.Mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n - 16)));
    return hits ? n - 16 + static_cast<std::size_t>(std::countr_zero(hits)) : n;
  }
#endif
  for (std::size_t i = 0; i < n; ++i) {
    if (sought.Is(bytes[i])) return i;
  }
  return n;
}

#if defined(__SSE2__)
template <typename Sought>
__attribute__((target("avx2"))) std::size_t Search32(const char* bytes, std::size_t n, const Sought& sought) {
  if (n < 32) return Search16(bytes, n, sought);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    if (unsigned hits = sought.Mask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i))))
      return i + static_cast<std::size_t>(std::countr_zero(hits));
  }
  if (i == n) return n;
  unsigned hits = sought.Mask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + n - 32)));
  return hits ? n - 32 + static_cast<std::size_t>(std::countr_zero(hits)) : n;
}

const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

template <typename Sought>
std::size_t Search(const char* bytes, std::size_t n, const Sought& sought) {
#if defined(__SSE2__)
  if (kHasAvx2) return Search32(bytes, n, sought);
#endif
  return Search16(bytes, n, sought);
}

}  // namespace

std::size_t FirstBelowOrEither(const char* bytes, std::size_t n, std::uint8_t limit, char a, char b) {
  return Search(bytes, n, BelowOrEither{limit, a, b});
}

std::size_t FirstOfThree(const char* bytes, std::size_t n, char a, char b, char c) {
  return Search(bytes, n, OneOfThree{a, b, c});
}

}  // namespace platform
