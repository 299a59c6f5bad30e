#include "platform/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>

namespace platform {

std::size_t FirstBelowOrEither(const char* bytes, std::size_t n, std::uint8_t limit, char a, char b) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
#if defined(__SSE2__)
  // Below: x <= limit - 1 where the unsigned minimum of the two is x; a limit
  // of 0 has no byte below it.
  const __m128i top = _mm_set1_epi8(static_cast<char>(limit - 1));
  const __m128i none = limit == 0 ? _mm_setzero_si128() : _mm_set1_epi8(-1);
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i below = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, top), x), none);
    __m128i hits = _mm_or_si128(below, _mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
    unsigned found = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found));
  }
#endif
  for (; i < n; ++i) {
    if (p[i] < limit || bytes[i] == a || bytes[i] == b) return i;
  }
  return n;
}

std::size_t FirstOfThree(const char* bytes, std::size_t n, char a, char b, char c) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)), _mm_cmpeq_epi8(x, vc));
    unsigned found = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found));
  }
#endif
  for (; i < n; ++i) {
    if (bytes[i] == a || bytes[i] == b || bytes[i] == c) return i;
  }
  return n;
}

}  // namespace platform
