#include "core/capture/deflate.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "core/capture/checksum.hpp"
#include "core/capture/huffman.hpp"

namespace orvik::capture {
namespace {

static_assert(std::endian::native == std::endian::little);

constexpr size_t kWindow = 32768;
constexpr size_t kMinMatch = 4;
constexpr size_t kMaxMatch = 258;
constexpr unsigned kHashBits = 16;
constexpr size_t kLitLenSymbols = 286;
constexpr size_t kDistSymbols = 30;
constexpr size_t kEndOfBlock = 256;
// A block ends after this many matches or input bytes, whichever comes first: long enough
// that its code tables cost little, short enough that the codes follow the image's content.
constexpr size_t kBlockMatches = 16384;
constexpr size_t kBlockBytes = size_t{1} << 19;
// Literal runs without a match speed up the scan: every 2^kSkipShift misses skip one more.
constexpr unsigned kSkipShift = 3;
constexpr size_t kMaxSkip = 32;
// The parse stops this far before the end, so that every probe may read eight bytes.
constexpr size_t kTail = 16;
// How far a block's parse may run past its limit: one match or one skip, and a probe.
constexpr size_t kLookahead = kMaxMatch + kMaxSkip + kTail;
// The input passes through a buffer of this size after the window.
constexpr size_t kBufferBytes = size_t{1} << 20;
constexpr size_t kPixel = 4;  // bytes of one RGBA pixel

struct Symbols {
  std::array<uint8_t, kMaxMatch + 1> length_symbol{};  // by length
  std::array<uint16_t, 29> length_base{};
  std::array<uint8_t, 29> length_extra{};
  std::array<uint16_t, kDistSymbols> dist_base{};
  std::array<uint8_t, kDistSymbols> dist_extra{};
  std::array<uint8_t, 512> dist_symbol{};  // by distance - 1 below 256, then 256 + (d - 1) / 128
};

constexpr Symbols make_symbols() {
  Symbols s{};
  uint16_t base = 3;
  for (size_t k = 0; k < 29; ++k) {
    const uint8_t extra = k < 8 ? 0 : k == 28 ? 0 : static_cast<uint8_t>((k - 4) / 4);
    s.length_extra[k] = extra;
    s.length_base[k] = k == 28 ? 258 : base;
    if (k < 28) {
      for (size_t i = 0; i < (size_t{1} << extra) && base + i <= kMaxMatch; ++i) {
        s.length_symbol[base + i] = static_cast<uint8_t>(k);
      }
      base = static_cast<uint16_t>(base + (1u << extra));
    }
  }
  s.length_symbol[258] = 28;
  uint32_t dist = 1;
  for (size_t k = 0; k < kDistSymbols; ++k) {
    const uint8_t extra = k < 4 ? 0 : static_cast<uint8_t>((k - 2) / 2);
    s.dist_extra[k] = extra;
    s.dist_base[k] = static_cast<uint16_t>(dist);
    for (uint32_t i = 0; i < (1u << extra); ++i) {
      const uint32_t d = dist + i - 1;
      if (d < 256)
        s.dist_symbol[d] = static_cast<uint8_t>(k);
      else if (d % 128 == 0)
        s.dist_symbol[256 + d / 128] = static_cast<uint8_t>(k);
    }
    dist += 1u << extra;
  }
  return s;
}

constexpr Symbols kSym = make_symbols();

unsigned dist_symbol(uint32_t dist) {
  const uint32_t d = dist - 1;
  return d < 256 ? kSym.dist_symbol[d] : kSym.dist_symbol[256 + (d >> 7)];
}

uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Bits in LSB-first order into a 64-bit buffer; every flush stores eight bytes and keeps the
// at most seven bits of an unfinished byte, so up to 56 bits fit between flushes. The output
// must have eight bytes to spare past its end.
struct BitWriter {
  uint8_t* out;
  uint64_t bits = 0;
  unsigned count = 0;

  void put(uint64_t value, unsigned n) {
    bits |= value << count;
    count += n;
  }
  void flush() {
    std::memcpy(out, &bits, 8);
    out += count >> 3;
    bits >>= count & ~7u;
    count &= 7;
  }
  void align() {
    flush();
    if (count != 0) {
      *out++ = static_cast<uint8_t>(bits);
      bits = 0;
      count = 0;
    }
  }
};

// One match and the literals before it; `length` 0 closes a block with literals only.
struct Token {
  uint32_t literals;
  uint16_t length;
  uint16_t distance;
};

struct Block {
  std::vector<Token> tokens;
  std::array<uint32_t, kLitLenSymbols> litlen{};
  std::array<uint32_t, kDistSymbols> dist{};
  size_t start = 0;
  size_t end = 0;

  void reset(size_t at) {
    tokens.clear();
    litlen.fill(0);
    dist.fill(0);
    start = end = at;
  }
};

// Greedy LZ77 over a buffer that holds the window before each block and the block itself.
// Positions are indices into that buffer. Filtered images repeat at
// a few distances: the previous pixel and the row above are tried first, then the last
// distance, then one hashed position. Ties keep the earlier candidate, so runs settle on one
// short distance and its code stays cheap.
class Matcher {
 public:
  // The hash table grows with the input up to 2^kHashBits entries: a small image should not
  // pay for clearing a table sized for a screen.
  Matcher(const uint8_t* data, size_t size, size_t row)
      : data_(data),
        row_(row == 0 || row > kWindow ? 0 : row),
        hash_bits_(std::clamp<unsigned>(static_cast<unsigned>(std::bit_width(size)), 8, kHashBits)),
        table_(new uint32_t[size_t{1} << hash_bits_]()) {}

  // Parses from `block.start` until the block is full or the input ends. The buffer holds
  // `available` bytes: all that is left of the input when `last`, otherwise at least
  // kLookahead past the block's limit, which no match or skip can cross.
  void parse(Block& block, size_t available, bool last) {
    size_ = available;
    size_t p = block.start;
    size_t literal_start = p;
    size_t misses = 0;
    const size_t limit = std::min(size_, block.start + kBlockBytes);
    const size_t last_probe = size_ >= kTail ? size_ - kTail : 0;
    size_t row_start = row_ != 0 ? p - (base_ + p) % row_ : 0;  // where p's row begins
    while (p < limit && p < last_probe && block.tokens.size() < kBlockMatches) {
      const Match m = find(p);
      if (m.length < kMinMatch) {
        p += 1 + std::min<size_t>(misses++ >> kSkipShift, kMaxSkip);
        if (row_ != 0) {
          // In image rows (the filter byte, then RGBA pixels) matches start at a pixel's first
          // byte or at the alpha byte before it (a run of zeros after a changed pixel): after
          // a miss the other two bytes of each pixel are not probed.
          while (p >= row_start + row_) row_start += row_;
          const size_t phase = (p - row_start) & (kPixel - 1);
          if (phase >= 2) p += kPixel - phase;
        }
        continue;
      }
      misses = 0;
      count_literals(block, literal_start, p);
      block.tokens.push_back({static_cast<uint32_t>(p - literal_start),
                              static_cast<uint16_t>(m.length), static_cast<uint16_t>(m.distance)});
      ++block.litlen[257 + kSym.length_symbol[m.length]];
      ++block.dist[dist_symbol(static_cast<uint32_t>(m.distance))];
      last_dist_ = m.distance;
      p += m.length;
      literal_start = p;
    }
    if (last && p >= last_probe) p = size_;  // too close to the end to probe: literals
    count_literals(block, literal_start, p);
    block.tokens.push_back({static_cast<uint32_t>(p - literal_start), 0, 0});
    block.end = p;
  }

  // The buffer now starts at input offset `base`. The table keeps input offsets (their low
  // 32 bits), so nothing in it moves; a stale or wrapped entry only ever yields a distance
  // whose bytes are compared before use.
  void set_base(size_t base) { base_ = base; }

 private:
  struct Match {
    size_t length = 0;
    size_t distance = 0;
  };

  // The longest match among the candidates at p; records p in the hash table. Their first
  // eight bytes are compared without branches, since in noisy parts most probes fail and
  // each mispredicted branch would cost more than the comparison.
  Match find(size_t p) {
    const uint64_t x = load64(data_ + p);
    const auto h = static_cast<uint32_t>((x * 0x9E3779B97F4A7C15ull) >> (64 - hash_bits_));
    const auto here = static_cast<uint32_t>(base_ + p);
    const size_t candidate_dist = static_cast<uint32_t>(here - table_[h]);
    table_[h] = here;
    const size_t reach = std::min(p, kWindow);
    // Hashing eight bytes finds repeats of two pixels or more; a shorter match far away
    // would cost about as much as its literals.
    const std::array<size_t, 4> dist = {kPixel, row_, last_dist_, candidate_dist};
    const std::array<unsigned, 4> min_len = {kMinMatch, kMinMatch, kMinMatch, 8};
    std::array<unsigned, 4> len{};
    for (size_t i = 0; i < 4; ++i) {
      // All ones when 1 <= d <= reach; an unusable candidate compares p with itself.
      const size_t usable = size_t{0} - static_cast<size_t>(dist[i] - 1 < reach);
      const uint64_t diff = x ^ load64(data_ + p - (dist[i] & usable));
      const auto n = static_cast<unsigned>(std::countr_zero(diff)) >> 3;  // 8 when equal
      len[i] = n & static_cast<unsigned>(usable) & (0u - static_cast<unsigned>(n >= min_len[i]));
    }
    size_t best = 0;
    for (size_t i = 1; i < 4; ++i) best = len[i] > len[best] ? i : best;
    if (len[best] < 8) return {len[best], dist[best]};
    // Several may run on past eight bytes; the first to reach the longest wins.
    const size_t max_len = std::min(kMaxMatch, size_ - p);
    Match m;
    for (size_t i = 0; i < 4 && m.length < max_len; ++i) {
      if (len[i] < 8 ||
          (i > 0 && std::find(dist.begin(), dist.begin() + i, dist[i]) != dist.begin() + i))
        continue;
      const size_t n = extend(p, p - dist[i], max_len);
      if (n > m.length) m = {n, dist[i]};
    }
    return m;
  }

  size_t extend(size_t p, size_t q, size_t max_len) const {
    size_t len = 0;
    while (len + 8 <= max_len) {
      const uint64_t diff = load64(data_ + p + len) ^ load64(data_ + q + len);
      if (diff != 0) return len + static_cast<size_t>(std::countr_zero(diff) >> 3);
      len += 8;
    }
    while (len < max_len && data_[p + len] == data_[q + len]) ++len;
    return len;
  }

  void count_literals(Block& block, size_t from, size_t to) const {
    for (size_t i = from; i < to; ++i) ++block.litlen[data_[i]];
  }

  const uint8_t* data_;
  size_t size_ = 0;
  size_t row_;  // 0 when rows are unknown or lie beyond the window
  unsigned hash_bits_;
  size_t base_ = 0;
  std::unique_ptr<uint32_t[]> table_;
  size_t last_dist_ = kPixel;
};

// The code-length alphabet's order of transmission.
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Both code tables of a dynamic block and their run-length coded description.
struct DynamicCodes {
  std::array<uint8_t, kLitLenSymbols> litlen_len{};
  std::array<uint16_t, kLitLenSymbols> litlen_code{};
  std::array<uint8_t, kDistSymbols> dist_len{};
  std::array<uint16_t, kDistSymbols> dist_code{};
  std::array<uint8_t, 19> cl_len{};
  std::array<uint16_t, 19> cl_code{};
  std::vector<uint8_t> runs;  // code-length symbols, each followed by its extra-bits value
  size_t hlit = 257, hdist = 1, hclen = 4;
  uint64_t bits = 0;  // the whole block, header included

  explicit DynamicCodes(const Block& block) {
    std::array<uint32_t, kLitLenSymbols> litlen = block.litlen;
    litlen[kEndOfBlock] = 1;
    huffman_lengths(litlen, 15, litlen_len);
    huffman_lengths(block.dist, 15, dist_len);
    huffman_codes(litlen_len, litlen_code);
    huffman_codes(dist_len, dist_code);
    // No match at all: two unused one-bit distance codes keep the table complete, which
    // every decoder accepts.
    if (std::all_of(dist_len.begin(), dist_len.end(), [](uint8_t l) { return l == 0; })) {
      dist_len[0] = dist_len[1] = 1;
      huffman_codes(dist_len, dist_code);
    }
    for (size_t s = 257; s < kLitLenSymbols; ++s) {
      if (litlen_len[s]) hlit = s + 1;
    }
    for (size_t s = 0; s < kDistSymbols; ++s) {
      if (dist_len[s]) hdist = s + 1;
    }
    describe_lengths();
    bits = 3 + 5 + 5 + 4 + 3 * hclen;
    for (size_t i = 0; i < runs.size(); i += 2) {
      const uint8_t s = runs[i];
      bits += cl_len[s] + (s == 16 ? 2 : s == 17 ? 3 : s == 18 ? 7 : 0);
    }
    for (size_t s = 0; s < kLitLenSymbols; ++s) {
      const unsigned extra = s > 256 ? kSym.length_extra[s - 257] : 0;
      bits += uint64_t{litlen[s]} * (litlen_len[s] + extra);
    }
    for (size_t s = 0; s < kDistSymbols; ++s) {
      bits += uint64_t{block.dist[s]} * (dist_len[s] + kSym.dist_extra[s]);
    }
  }

  void write_header(BitWriter& w, bool final) const {
    w.put(final ? 1 : 0, 1);
    w.put(2, 2);
    w.put(hlit - 257, 5);
    w.put(hdist - 1, 5);
    w.put(hclen - 4, 4);
    w.flush();
    for (size_t i = 0; i < hclen; ++i) {
      w.put(cl_len[kCodeLengthOrder[i]], 3);
      w.flush();
    }
    for (size_t i = 0; i < runs.size(); i += 2) {
      const uint8_t s = runs[i];
      w.put(cl_code[s], cl_len[s]);
      w.put(runs[i + 1], s == 16 ? 2 : s == 17 ? 3 : s == 18 ? 7 : 0);
      w.flush();
    }
  }

 private:
  // Run-length codes 16 (repeat the previous length 3-6 times), 17 (3-10 zeros) and 18
  // (11-138 zeros) over both tables' lengths as one sequence.
  void describe_lengths() {
    std::vector<uint8_t> all(litlen_len.begin(), litlen_len.begin() + static_cast<ptrdiff_t>(hlit));
    all.insert(all.end(), dist_len.begin(), dist_len.begin() + static_cast<ptrdiff_t>(hdist));
    std::array<uint32_t, 19> freq{};
    for (size_t i = 0; i < all.size();) {
      const uint8_t l = all[i];
      size_t run = 1;
      while (i + run < all.size() && all[i + run] == l) ++run;
      i += run;
      if (l == 0) {
        while (run >= 11) {
          const size_t n = std::min<size_t>(run, 138);
          add(freq, 18, n - 11);
          run -= n;
        }
        if (run >= 3) {
          add(freq, 17, run - 3);
          run = 0;
        }
      } else {
        add(freq, l, 0);
        --run;
        while (run >= 3) {
          const size_t n = std::min<size_t>(run, 6);
          add(freq, 16, n - 3);
          run -= n;
        }
      }
      for (; run > 0; --run) add(freq, l, 0);
    }
    huffman_lengths(freq, 7, cl_len);
    huffman_codes(cl_len, cl_code);
    for (size_t i = 0; i < 19; ++i) {
      if (cl_len[kCodeLengthOrder[i]]) hclen = std::max<size_t>(hclen, i + 1);
    }
  }

  void add(std::array<uint32_t, 19>& freq, uint8_t symbol, size_t extra) {
    ++freq[symbol];
    runs.push_back(symbol);
    runs.push_back(static_cast<uint8_t>(extra));
  }
};

// Stored blocks of at most 65535 bytes each: a 3-bit header padded to a byte boundary, the
// length and its complement, then the bytes.
uint64_t stored_bits(size_t bytes, unsigned pending_bits) {
  const size_t pieces = std::max<size_t>(1, (bytes + 65534) / 65535);
  const unsigned first_pad = (8 - (pending_bits + 3) % 8) % 8;
  return 3 + first_pad + (pieces - 1) * 8 + pieces * 32 + uint64_t{bytes} * 8;
}

void write_stored(BitWriter& w, const uint8_t* data, size_t bytes, bool final) {
  do {
    const size_t n = std::min<size_t>(bytes, 65535);
    bytes -= n;
    w.put(final && bytes == 0 ? 1 : 0, 1);
    w.put(0, 2);
    w.align();
    const auto len = static_cast<uint16_t>(n);
    const auto nlen = static_cast<uint16_t>(~len);
    std::memcpy(w.out, &len, 2);
    std::memcpy(w.out + 2, &nlen, 2);
    std::memcpy(w.out + 4, data, n);
    w.out += 4 + n;
    data += n;
  } while (bytes > 0);
}

void write_dynamic(BitWriter& w, const DynamicCodes& c, const Block& block, const uint8_t* data,
                   bool final) {
  c.write_header(w, final);
  // Length code and its extra bits in one value, for every length.
  std::array<uint32_t, kMaxMatch + 1> len_bits{};
  std::array<uint8_t, kMaxMatch + 1> len_count{};
  for (size_t len = 3; len <= kMaxMatch; ++len) {
    const size_t k = kSym.length_symbol[len];
    const unsigned code_len = c.litlen_len[257 + k];
    len_bits[len] = c.litlen_code[257 + k] | ((len - kSym.length_base[k]) << code_len);
    len_count[len] = static_cast<uint8_t>(code_len + kSym.length_extra[k]);
  }
  const uint8_t* p = data + block.start;
  for (const Token& t : block.tokens) {
    size_t i = 0;
    for (; i + 3 <= t.literals; i += 3) {
      w.put(c.litlen_code[p[i]], c.litlen_len[p[i]]);
      w.put(c.litlen_code[p[i + 1]], c.litlen_len[p[i + 1]]);
      w.put(c.litlen_code[p[i + 2]], c.litlen_len[p[i + 2]]);
      w.flush();
    }
    for (; i < t.literals; ++i) w.put(c.litlen_code[p[i]], c.litlen_len[p[i]]);
    w.flush();
    p += t.literals;
    if (t.length == 0) continue;
    w.put(len_bits[t.length], len_count[t.length]);
    const unsigned ds = dist_symbol(t.distance);
    w.put(c.dist_code[ds] | ((uint64_t{t.distance} - kSym.dist_base[ds]) << c.dist_len[ds]),
          c.dist_len[ds] + kSym.dist_extra[ds]);
    w.flush();
    p += t.length;
  }
  w.put(c.litlen_code[kEndOfBlock], c.litlen_len[kEndOfBlock]);
  w.flush();
}

}  // namespace

void zlib_compress(ZlibSource& source, std::vector<uint8_t>& out, size_t row, SimdLevel level) {
  const size_t total = source.size();
  // Stored blocks bound every block, since a block is coded only when that is smaller.
  const size_t bound = total + 5 * (2 * total / 65535 + 2) + 64;
  std::unique_ptr<uint8_t[]> coded(new uint8_t[bound + 16]);
  BitWriter w{coded.get()};
  w.out[0] = 0x78;  // deflate, 32 KiB window
  w.out[1] = 0x01;  // no dictionary, fastest; 0x7801 is a multiple of 31
  w.out += 2;

  const size_t capacity = std::min(total, kWindow + kBufferBytes + kLookahead);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[std::max<size_t>(capacity, 1)]);
  size_t base = 0;    // input offset of buffer[0]
  size_t filled = 0;  // input bytes read so far
  uint32_t adler = 1;
  Matcher matcher(buffer.get(), total, row);
  Block block;
  size_t at = 0;  // input offset of the next block
  do {
    const size_t need = std::min(total, at + kBlockBytes + kLookahead);
    if (need > base + capacity) {  // keep the window, drop what lies before it
      const size_t keep = at - std::min(at, kWindow);
      std::memmove(buffer.get(), buffer.get() + (keep - base), filled - keep);
      base = keep;
      matcher.set_base(base);
    }
    if (need > filled) {
      const std::span<uint8_t> fresh(buffer.get() + (filled - base), need - filled);
      source.read(filled, fresh);
      adler = adler32(fresh, adler, level);
      filled = need;
    }
    block.reset(at - base);
    matcher.parse(block, filled - base, filled == total);
    at = base + block.end;
    const bool final = at == total;
    const DynamicCodes codes(block);
    const size_t bytes = block.end - block.start;
    if (codes.bits < stored_bits(bytes, w.count)) {
      write_dynamic(w, codes, block, buffer.get(), final);
    } else {
      write_stored(w, buffer.get() + block.start, bytes, final);
    }
  } while (at < total);
  w.align();
  const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                              static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
  std::memcpy(w.out, trailer, 4);
  w.out += 4;
  // Some room to spare, so that a container's trailer does not move the whole stream.
  out.reserve(out.size() + static_cast<size_t>(w.out - coded.get()) + 64);
  out.insert(out.end(), coded.get(), w.out);
}

void zlib_compress(std::span<const uint8_t> data, std::vector<uint8_t>& out, size_t row,
                   SimdLevel level) {
  class Span : public ZlibSource {
   public:
    explicit Span(std::span<const uint8_t> d) : data_(d) {}
    size_t size() const override { return data_.size(); }
    void read(size_t offset, std::span<uint8_t> to) override {
      std::memcpy(to.data(), data_.data() + offset, to.size());
    }

   private:
    std::span<const uint8_t> data_;
  } source(data);
  zlib_compress(source, out, row, level);
}

}  // namespace orvik::capture
