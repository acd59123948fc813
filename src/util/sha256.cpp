/*
 * Computes SHA-256 digests of byte strings and files. Update takes input in pieces of any size,
 * compresses each full 64-byte block into h_, and keeps the remainder in buffer_ for the next
 * call. On x86-64 processors with the SHA extensions the blocks go through ShaBlocks, otherwise
 * through Block, with the same result. HexDigest pads through Update and so changes the state:
 * call it once, after the last piece of input.
 */
#include "util/sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "util/error.h"

namespace rpt {
namespace {

// One constant per round, in round order; ShaBlocks loads them four at a time from 4 * g.
constexpr std::uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: at 0 or 32 one of the shifts would be by the full width, which is undefined.
std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

#if defined(__x86_64__)
// The processor's SHA extensions: the same compression function, four rounds
// an instruction, about ten times the plain code's speed. A provenance
// sidecar hashes every input file, a long trajectory's hundreds of
// megabytes among them.
bool HasShaExtensions() {
  // The processor is asked once and the answer kept, since Update comes here on every call, even
  // for single padding bytes.
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    // Saved before the next query, which overwrites b.
    const bool sha = (b >> 29) & 1;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // ShaBlocks also uses byte shuffles and alignment (SSSE3) and a blend (SSE4.1), so the SHA bit
    // alone is not enough.
    const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    return sha && ssse3 && sse41;
  }();
  return has;
}

// The target attribute enables these instructions for this function only, so call it only after
// HasShaExtensions() has returned true. It updates h in place and needs no alignment of p; with 0
// blocks h keeps its value.
__attribute__((target("sha,sse4.1"))) void ShaBlocks(std::uint32_t h[8], const std::uint8_t* p,
                                                     std::size_t blocks) {
  // Reverses the bytes within each 32-bit word: the message is big-endian, the processor
  // little-endian.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The state in the order the instructions take it: ABEF and CDGH.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xB1);
  __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);
  for (; blocks > 0; --blocks, p += 64) {
    const __m128i abef_in = abef, cdgh_in = cdgh;
    __m128i w[16];  // the message schedule, four words each
    for (int g = 0; g < 4; ++g)
      w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), swap);
    // Each step makes four schedule words from the previous sixteen. For word t, msg1 covers t-16
    // and t-15, the alignr picks out t-7, and msg2 adds the t-2 part, which for the upper two
    // words depends on words made in the same step.
    for (int g = 4; g < 16; ++g) {
      const __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(w[g - 4], w[g - 3]),
                                      _mm_alignr_epi8(w[g - 1], w[g - 2], 4));
      w[g] = _mm_sha256msg2_epu32(x, w[g - 1]);
    }
    for (int g = 0; g < 16; ++g) {
      __m128i m =
          _mm_add_epi32(w[g], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kK + 4 * g)));
      // Two rounds use the low two words of m; the shuffle then brings down the upper two. After
      // two rounds the old ABEF is the new CDGH, so the result goes into the other variable, and
      // after the second pair both names are right again.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);
      m = _mm_shuffle_epi32(m, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, m);
    }
    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
  }
  // Back from ABEF and CDGH to the a to h order that h_ has, so Block and HexDigest can use it.
  tmp = _mm_shuffle_epi32(abef, 0x1B);
  cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(tmp, cdgh, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(cdgh, tmp, 8));
}
#endif

}  // namespace

Sha256::Sha256()
    : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Block(const std::uint8_t* p) {
  std::uint32_t w[64];
  // Assembled by shifts, so the words come out big-endian whatever the byte order of the host.
  for (int i = 0; i < 16; ++i)
    w[i] = (std::uint32_t{p[4 * i]} << 24) | (std::uint32_t{p[4 * i + 1]} << 16) |
           (std::uint32_t{p[4 * i + 2]} << 8) | std::uint32_t{p[4 * i + 3]};
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
                h = h_[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t t1 =
        h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
    const std::uint32_t t2 =
        (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: each variable takes its neighbour's value before that neighbour is
    // overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
  h_[5] += f;
  h_[6] += g;
  h_[7] += h;
}

void Sha256::Update(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  length_ += size;
#if defined(__x86_64__)
  // Whole blocks straight from the input once nothing is buffered.
  if (HasShaExtensions()) {
    // With 60 bytes buffered and 100 arriving, 4 complete the block, one whole block is then
    // hashed in place, and the last 32 are buffered.
    if (buffered_ > 0) {
      const std::size_t n = std::min(size, sizeof buffer_ - buffered_);
      std::memcpy(buffer_ + buffered_, p, n);
      buffered_ += n;
      p += n;
      size -= n;
      if (buffered_ < sizeof buffer_) return;
      ShaBlocks(h_, buffer_, 1);
      buffered_ = 0;
    }
    const std::size_t blocks = size / sizeof buffer_;
    ShaBlocks(h_, p, blocks);
    p += blocks * sizeof buffer_;
    size -= blocks * sizeof buffer_;
    // Fewer than 64 bytes remain here, so the buffer is never left full between calls.
    std::memcpy(buffer_, p, size);
    buffered_ = size;
    return;
  }
#endif
  while (size > 0) {
    const std::size_t n = std::min(size, sizeof buffer_ - buffered_);
    std::memcpy(buffer_ + buffered_, p, n);
    buffered_ += n;
    p += n;
    size -= n;
    if (buffered_ == sizeof buffer_) {
      Block(buffer_);
      buffered_ = 0;
    }
  }
}

std::string Sha256::HexDigest() {
  // Taken before the padding, because Update adds the padding bytes to length_ as well.
  const std::uint64_t bits = length_ * 8;
  const std::uint8_t one = 0x80, zero = 0;
  // A 0x80 byte, then zeros up to 56, leaves exactly the 8 bytes the length needs. After "abc"
  // that is 52 zeros; with 60 bytes buffered the zeros finish that block and run on to 56 in the
  // next.
  Update(&one, 1);
  while (buffered_ != 56) Update(&zero, 1);
  std::uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  // Completes the last block, so h_ is final after this call.
  Update(len, 8);
  std::string hex;
  char part[9];
  for (std::uint32_t v : h_) {
    // Leading zeros are kept, so the digest is always 64 characters.
    std::snprintf(part, sizeof part, "%08x", v);
    hex += part;
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 s;
  s.Update(bytes.data(), bytes.size());
  return s.HexDigest();
}

FileDigest Sha256OfFile(const std::string& path) {
  // The handle closes itself on every way out, including the throw below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) throw Error(path + ": cannot be read for its checksum: " + std::strerror(errno));
  Sha256 s;
  FileDigest d;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    s.Update(buf, n);
    // Counted from the bytes hashed, so size and checksum describe the same content even if the
    // file is growing.
    d.size += n;
  }
  // fread returns 0 both at the end and on an error; without this test a partly read file would
  // get a digest of its first part.
  if (std::ferror(f.get())) throw Error(path + ": read error while taking its checksum");
  d.sha256 = s.HexDigest();
  return d;
}

}  // namespace rpt
