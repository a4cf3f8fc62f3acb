#include "simulator/prints/matcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

namespace dactyl::sim {
namespace {

constexpr double kPi = std::numbers::pi;

// Alignment search: relative rotations up to kMaxRotation, in Hough cells of
// kRotationStep by kShiftStep pixels.
constexpr double kMaxRotation = 45 * kPi / 180;
constexpr double kRotationStep = 6 * kPi / 180;
constexpr double kShiftStep = 10;
constexpr int kRotationCells = 2 * static_cast<int>(kMaxRotation / kRotationStep + 0.5) + 1;
constexpr int kCandidates = 4;

// Pairing tolerances: loose while the pose is still the coarse Hough cell,
// tight for the final count. Minutia directions mostly follow the ridge flow,
// so the position tolerance is what keeps different fingers apart.
struct Tolerance {
    double distance;
    double angle;
};
constexpr Tolerance kCoarse{12, 30 * kPi / 180};
constexpr Tolerance kFine{6.5, 16 * kPi / 180};

constexpr int kMinOverlap = 14;
// Aligned presses of one finger agree in ridge flow almost everywhere (mean
// cos of twice the direction difference above 0.95); different fingers
// that happen to share some minutiae mostly do not. Scores fade out from full
// agreement at kFlowFull down to nothing at kFlowFloor.
constexpr double kFlowFloor = 0.75;
constexpr double kFlowFull = 0.93;

double wrap(double a) {
    a = std::fmod(a + kPi, 2 * kPi);
    if (a < 0) a += 2 * kPi;
    return a - kPi;
}

struct Pose {
    double rotation = 0;
    double tx = 0;
    double ty = 0;
};

// A minutia relative to the picture centre; `line` is 0 for the dark lines
// and 1 for the bright ones, already swapped for the inverted hypothesis.
struct Centered {
    double x, y, angle;
    int line;
    int kind;
};

std::vector<Centered> centred(const Template& t, bool swap_lines) {
    std::vector<Centered> out;
    out.reserve(t.minutiae.size());
    const double cx = t.width * 0.5;
    const double cy = t.height * 0.5;
    for (const auto& m : t.minutiae)
        out.push_back({m.x - cx, m.y - cy, m.angle, (m.bright != swap_lines) ? 1 : 0, static_cast<int>(m.kind)});
    return out;
}

Centered apply(const Pose& p, const Centered& m) {
    const double c = std::cos(p.rotation);
    const double s = std::sin(p.rotation);
    return {c * m.x - s * m.y + p.tx, s * m.x + c * m.y + p.ty, m.angle + p.rotation, m.line, m.kind};
}

bool in_finger(const Template& t, double cx, double cy) {
    const double x = cx + t.width * 0.5;
    const double y = cy + t.height * 0.5;
    if (x < 0 || y < 0 || x >= t.width || y >= t.height) return false;
    const int bx = static_cast<int>(x) / Template::kBlock;
    const int by = static_cast<int>(y) / Template::kBlock;
    return t.blocks[static_cast<std::size_t>(by) * t.block_columns() + bx] != 0;
}

// How well the ridge flow of the two fingers agrees where they overlap under
// the pose: the mean of cos(2 * direction difference) over overlapping blocks,
// and the number of those blocks.
std::pair<double, int> flow_agreement(const Template& probe, const Template& reference, const Pose& pose) {
    const double c = std::cos(pose.rotation);
    const double s = std::sin(pose.rotation);
    double sum = 0;
    int count = 0;
    const int k = Template::kBlock;
    for (int by = 0; by < probe.block_rows(); ++by) {
        for (int bx = 0; bx < probe.block_columns(); ++bx) {
            const std::uint8_t code = probe.blocks[static_cast<std::size_t>(by) * probe.block_columns() + bx];
            if (code == 0) continue;
            const double px = bx * k + k * 0.5 - probe.width * 0.5;
            const double py = by * k + k * 0.5 - probe.height * 0.5;
            const double x = c * px - s * py + pose.tx + reference.width * 0.5;
            const double y = s * px + c * py + pose.ty + reference.height * 0.5;
            if (x < 0 || y < 0 || x >= reference.width || y >= reference.height) continue;
            const std::uint8_t other = reference.blocks[static_cast<std::size_t>(static_cast<int>(y) / k) *
                                                            reference.block_columns() +
                                                        static_cast<int>(x) / k];
            if (other == 0) continue;
            const double ta = (code - 1) * kPi / 254 + pose.rotation;
            const double tb = (other - 1) * kPi / 254;
            sum += std::cos(2 * (ta - tb));
            ++count;
        }
    }
    return {count ? sum / count : 0.0, count};
}

struct Pairing {
    std::vector<std::pair<int, int>> pairs;
};

// One-to-one pairs of minutiae that agree under the pose, closest first.
Pairing pair_up(const std::vector<Centered>& a, const std::vector<Centered>& b, const Pose& pose, Tolerance tol) {
    struct Option {
        double cost;
        int i, j;
    };
    std::vector<Option> options;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Centered m = apply(pose, a[i]);
        for (std::size_t j = 0; j < b.size(); ++j) {
            if (m.line != b[j].line) continue;
            const double dx = m.x - b[j].x;
            const double dy = m.y - b[j].y;
            const double d2 = dx * dx + dy * dy;
            if (d2 > tol.distance * tol.distance) continue;
            const double da = std::abs(wrap(m.angle - b[j].angle));
            if (da > tol.angle) continue;
            options.push_back({std::sqrt(d2) / tol.distance + da / tol.angle, static_cast<int>(i), static_cast<int>(j)});
        }
    }
    std::sort(options.begin(), options.end(), [](const Option& x, const Option& y) { return x.cost < y.cost; });
    std::vector<std::uint8_t> used_a(a.size(), 0), used_b(b.size(), 0);
    Pairing p;
    for (const auto& o : options) {
        if (used_a[static_cast<std::size_t>(o.i)] || used_b[static_cast<std::size_t>(o.j)]) continue;
        used_a[static_cast<std::size_t>(o.i)] = used_b[static_cast<std::size_t>(o.j)] = 1;
        p.pairs.push_back({o.i, o.j});
    }
    return p;
}

// Least-squares rotation and shift that carry the paired probe minutiae onto
// the reference ones.
Pose refine(const std::vector<Centered>& a, const std::vector<Centered>& b, const Pairing& p, const Pose& start) {
    if (p.pairs.size() < 3) return start;
    double ax = 0, ay = 0, bx = 0, by = 0;
    for (auto [i, j] : p.pairs) {
        ax += a[static_cast<std::size_t>(i)].x;
        ay += a[static_cast<std::size_t>(i)].y;
        bx += b[static_cast<std::size_t>(j)].x;
        by += b[static_cast<std::size_t>(j)].y;
    }
    const double n = static_cast<double>(p.pairs.size());
    ax /= n, ay /= n, bx /= n, by /= n;
    double dot = 0, cross = 0;
    for (auto [i, j] : p.pairs) {
        const double px = a[static_cast<std::size_t>(i)].x - ax;
        const double py = a[static_cast<std::size_t>(i)].y - ay;
        const double qx = b[static_cast<std::size_t>(j)].x - bx;
        const double qy = b[static_cast<std::size_t>(j)].y - by;
        dot += px * qx + py * qy;
        cross += px * qy - py * qx;
    }
    Pose pose;
    pose.rotation = std::atan2(cross, dot);
    if (std::abs(wrap(pose.rotation - start.rotation)) > kRotationStep * 2) return start;
    const double c = std::cos(pose.rotation);
    const double s = std::sin(pose.rotation);
    pose.tx = bx - (c * ax - s * ay);
    pose.ty = by - (s * ax + c * ay);
    return pose;
}

// The best alignment when the probe's dark lines correspond to the reference's
// dark lines (or, with `inverted`, to its bright lines).
MatchDetail match_lines(const Template& probe, const Template& reference, bool inverted) {
    MatchDetail best;
    const std::vector<Centered> a = centred(probe, inverted);
    const std::vector<Centered> b = centred(reference, false);

    // Every pair of minutiae with compatible directions votes for the pose that
    // would carry one onto the other.
    // Shifts between the picture centres range over half of both pictures' extents.
    const int reach = std::max(probe.width, probe.height) + std::max(reference.width, reference.height);
    const int shift_cells = static_cast<int>(std::ceil(0.75 * reach / kShiftStep)) + 2;
    const int side = 2 * shift_cells;
    std::vector<std::uint16_t> votes(static_cast<std::size_t>(kRotationCells) * side * side, 0);
    auto cell = [side](int r, int x, int y) { return (static_cast<std::size_t>(r) * side + y) * side + x; };
    struct Vote {
        int r, x, y;
        double rotation, tx, ty;
    };
    std::vector<Vote> cast;
    cast.reserve(a.size() * b.size());
    const int half_rot = kRotationCells / 2;
    for (const auto& ma : a) {
        for (const auto& mb : b) {
            if (ma.line != mb.line) continue;
            const double d = wrap(mb.angle - ma.angle);
            if (std::abs(d) > kMaxRotation) continue;
            const int r = std::clamp(static_cast<int>(std::lround(d / kRotationStep)) + half_rot, 0, kRotationCells - 1);
            const double c = std::cos(d);
            const double s = std::sin(d);
            const double tx = mb.x - (c * ma.x - s * ma.y);
            const double ty = mb.y - (s * ma.x + c * ma.y);
            const int x = static_cast<int>(std::floor(tx / kShiftStep)) + shift_cells;
            const int y = static_cast<int>(std::floor(ty / kShiftStep)) + shift_cells;
            if (x < 1 || y < 1 || x + 1 >= side || y + 1 >= side) continue;
            ++votes[cell(r, x, y)];
            cast.push_back({r, x, y, d, tx, ty});
        }
    }

    // Candidate poses: the strongest neighbourhoods of 2 x 2 shift cells and 3
    // rotation cells, at most one among mutually adjacent ones.
    struct Peak {
        int count, r, x, y;
    };
    std::array<Peak, kCandidates> peaks{};
    auto consider = [&](int r, int x, int y) {
        int sum = 0;
        for (int rr = std::max(0, r - 1); rr <= std::min(kRotationCells - 1, r + 1); ++rr)
            sum += votes[cell(rr, x, y)] + votes[cell(rr, x + 1, y)] + votes[cell(rr, x, y + 1)] +
                   votes[cell(rr, x + 1, y + 1)];
        if (sum < 2) return;
        for (auto& q : peaks) {
            if (q.count > 0 && std::abs(q.r - r) <= 2 && std::abs(q.x - x) <= 1 && std::abs(q.y - y) <= 1) {
                if (sum > q.count) q = {sum, r, x, y};
                std::sort(peaks.begin(), peaks.end(), [](const Peak& m, const Peak& n) { return m.count > n.count; });
                return;
            }
        }
        if (sum <= peaks.back().count) return;
        peaks.back() = {sum, r, x, y};
        std::sort(peaks.begin(), peaks.end(), [](const Peak& m, const Peak& n) { return m.count > n.count; });
    };
    for (const auto& v : cast) {
        for (int r = v.r - 1; r <= v.r + 1; ++r) {
            if (r < 0 || r >= kRotationCells) continue;
            for (int y = v.y - 1; y <= v.y; ++y)
                for (int x = v.x - 1; x <= v.x; ++x) consider(r, x, y);
        }
    }

    for (const auto& peak : peaks) {
        if (peak.count < 2) break;
        // Start from the mean of the votes in the neighbourhood.
        Pose pose;
        int n = 0;
        for (const auto& v : cast) {
            if (std::abs(v.r - peak.r) > 1 || v.x < peak.x || v.x > peak.x + 1 || v.y < peak.y || v.y > peak.y + 1)
                continue;
            pose.rotation += v.rotation;
            pose.tx += v.tx;
            pose.ty += v.ty;
            ++n;
        }
        pose.rotation /= n;
        pose.tx /= n;
        pose.ty /= n;
        Pairing p = pair_up(a, b, pose, kCoarse);
        for (const Tolerance tol : {kCoarse, kFine, kFine}) {
            pose = refine(a, b, p, pose);
            p = pair_up(a, b, pose, tol);
        }

        MatchDetail d;
        d.paired = static_cast<int>(p.pairs.size());
        for (const auto& m : a) {
            const Centered t = apply(pose, m);
            d.probe_overlap += in_finger(reference, t.x, t.y);
        }
        const double c = std::cos(pose.rotation);
        const double s = std::sin(pose.rotation);
        for (const auto& m : b) {
            const double x = m.x - pose.tx;
            const double y = m.y - pose.ty;
            d.reference_overlap += in_finger(probe, c * x + s * y, -s * x + c * y);
        }
        // Few minutiae in the common area agree by chance too easily: below
        // kMinOverlap the count is taken as kMinOverlap.
        const double na = std::max(d.probe_overlap, kMinOverlap);
        const double nb = std::max(d.reference_overlap, kMinOverlap);
        d.rotation = pose.rotation;
        std::tie(d.flow, d.overlap_blocks) = flow_agreement(probe, reference, pose);
        const double flow_factor = std::clamp((d.flow - kFlowFloor) / (kFlowFull - kFlowFloor), 0.0, 1.0);
        d.score = static_cast<int>(std::lround(std::min(100.0, 100.0 * d.paired * d.paired / (na * nb) * flow_factor)));
        d.shift_x = pose.tx;
        d.shift_y = pose.ty;
        if (d.score > best.score || (d.score == best.score && d.paired > best.paired)) best = d;
    }
    return best;
}

}  // namespace

MatchDetail match_detail(const Template& probe, const Template& reference) {
    if (probe.minutiae.size() < 2 || reference.minutiae.size() < 2) return {};
    MatchDetail same = match_lines(probe, reference, false);
    MatchDetail inverted = match_lines(probe, reference, true);
    return inverted.score > same.score ? inverted : same;
}

int match_score(const Template& probe, const Template& reference) { return match_detail(probe, reference).score; }

bool matches(const Template& probe, const Template& reference) {
    return match_score(probe, reference) >= kMatchThreshold;
}

int best_match_score(const Template& probe, std::span<const Template> enrolled) {
    int best = 0;
    for (const auto& t : enrolled) best = std::max(best, match_score(probe, t));
    return best;
}

}  // namespace dactyl::sim
