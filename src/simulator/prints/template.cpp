/*
 * Converts a Template to and from the little-endian byte layout below and rejects any byte string
 * that does not match it exactly. Values are quantised on the way out: the period to 1/64 pixel,
 * coordinates to 1/8 pixel and angles to 1/256 of a turn, so a round trip returns close values
 * rather than identical ones. An FNV-1a sum over all earlier bytes is compared before blocks or
 * minutiae are read.
 */
#include "simulator/prints/template.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dactyl::sim {
namespace {

// Layout (little-endian):
//   0  4  magic "DPT2"
//   4  1  width            5  1  height
//   6  2  period * 64
//   8  2  minutia count M
//  10  B  blocks, B = ceil(width / 8) * ceil(height / 8)
//  10+B   M records of 7 bytes: x * 8 (u16), y * 8 (u16), angle * 256 / 2 pi (u8), quality (u8),
//         flags (u8: bit 0 fork, bit 1 bright, other bits zero)
//  end-4  FNV-1a of everything before it (u32)
constexpr std::uint8_t kMagic[4] = {'D', 'P', 'T', '2'};
constexpr std::size_t kHeader = 10;
constexpr std::size_t kRecord = 7;
constexpr std::size_t kMaxMinutiae = 512;
constexpr double kTwoPi = 2 * std::numbers::pi;

std::uint32_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint32_t h = 2166136261u;
  for (auto b : bytes) {
    h ^= b;
    h *= 16777619u;
  }
  return h;
}

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

unsigned get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<unsigned>(b[at]) | static_cast<unsigned>(b[at + 1]) << 8;
}

// Rounds to the nearest step and clamps into [0, max]: a period of 9.3 becomes 595 and reads back
// as 9.296875.
unsigned quantize(double v, double scale, unsigned max) {
  return static_cast<unsigned>(std::clamp(std::lround(v * scale), 0L, static_cast<long>(max)));
}

}  // namespace

std::vector<std::uint8_t> serialize(const Template& t) {
  std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
  out.push_back(static_cast<std::uint8_t>(std::clamp(t.width, 0, 255)));
  out.push_back(static_cast<std::uint8_t>(std::clamp(t.height, 0, 255)));
  put16(out, quantize(t.period, 64, 0xFFFF));
  // Only the first 512 minutiae are written; later ones are dropped.
  const std::size_t count = std::min(t.minutiae.size(), kMaxMinutiae);
  put16(out, static_cast<unsigned>(count));
  const std::size_t blocks = static_cast<std::size_t>(t.block_columns()) * t.block_rows();
  // The block part always has the size the header implies: missing entries are written as 0, and
  // extra ones are left out.
  for (std::size_t i = 0; i < blocks; ++i) out.push_back(i < t.blocks.size() ? t.blocks[i] : 0);
  for (std::size_t i = 0; i < count; ++i) {
    const Minutia& m = t.minutiae[i];
    put16(out, quantize(m.x, 8, 0xFFFF));
    put16(out, quantize(m.y, 8, 0xFFFF));
    double a = std::fmod(m.angle, kTwoPi);
    if (a < 0) a += kTwoPi;
    // The angle is wrapped into [0, 2 pi) first; one that rounds up to 256, just below 2 pi,
    // becomes 0 through the mask.
    out.push_back(static_cast<std::uint8_t>(quantize(a, 256 / kTwoPi, 256) & 0xFF));
    out.push_back(m.quality);
    out.push_back(static_cast<std::uint8_t>((m.kind == MinutiaKind::fork ? 1 : 0) | (m.bright ? 2 : 0)));
  }
  const std::uint32_t sum = fnv1a(out);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
  return out;
}

std::optional<Template> deserialize(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeader + 4 || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin()))
    return std::nullopt;
  Template t;
  t.width = bytes[4];
  t.height = bytes[5];
  t.period = static_cast<float>(get16(bytes, 6) / 64.0);
  const std::size_t count = get16(bytes, 8);
  const std::size_t blocks = static_cast<std::size_t>(t.block_columns()) * t.block_rows();
  // The length must match the header exactly, so truncated input and trailing bytes are both
  // rejected.
  if (count > kMaxMinutiae || bytes.size() != kHeader + blocks + count * kRecord + 4) return std::nullopt;

  const std::size_t body = bytes.size() - 4;
  std::uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= static_cast<std::uint32_t>(bytes[body + i]) << (8 * i);
  // The checksum covers every byte before it.
  if (stored != fnv1a(bytes.first(body))) return std::nullopt;

  t.blocks.assign(bytes.begin() + kHeader, bytes.begin() + static_cast<std::ptrdiff_t>(kHeader + blocks));
  std::size_t at = kHeader + blocks;
  for (std::size_t i = 0; i < count; ++i, at += kRecord) {
    Minutia m;
    m.x = static_cast<float>(get16(bytes, at) / 8.0);
    m.y = static_cast<float>(get16(bytes, at + 2) / 8.0);
    // Inverse of the 8-bit angle: byte 64 reads back as pi / 2.
    m.angle = static_cast<float>(bytes[at + 4] * kTwoPi / 256);
    m.quality = bytes[at + 5];
    const std::uint8_t flags = bytes[at + 6];
    // Unknown flag bits or a point beyond the picture size reject the whole template.
    if ((flags & ~3u) != 0 || m.x > t.width || m.y > t.height) return std::nullopt;
    m.kind = (flags & 1) != 0 ? MinutiaKind::fork : MinutiaKind::ending;
    m.bright = (flags & 2) != 0;
    t.minutiae.push_back(m);
  }
  return t;
}

}  // namespace dactyl::sim
