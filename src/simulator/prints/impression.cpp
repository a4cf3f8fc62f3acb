/*
 * Draws the conditions of one press from a finger id and press index, then renders the signal
 * picture a master print leaves under them, plus a ridge-less fake blob. press_conditions seeds
 * its generator from the two indices and stores a further seed that render_impression uses for all
 * per-press texture, so a press can be redrawn from the indices and the master alone.
 * render_impression maps each sensor pixel through warp, rotation and shift onto the master,
 * weights it by the contact ellipse and the finger footprint, turns the ridge value into a level
 * with a sigmoid, then adds noise and clamps to 0..1. render_fake reuses the soft ellipse and the
 * noise without ridges.
 */
#include "simulator/prints/impression.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "simulator/prints/random.h"

namespace dactyl::sim {
namespace {

constexpr double kPi = std::numbers::pi;

// Cheap approximately normal noise from one hash: the sum of four 16-bit
// uniforms (variance 4/12), rescaled to unit variance.
float hashed_normal(std::uint64_t seed, std::uint64_t index) {
  const std::uint64_t h = hash_combine(seed, index);
  double sum = 0;
  for (int i = 0; i < 4; ++i) sum += static_cast<double>((h >> (16 * i)) & 0xFFFF) / 65535.0;
  // The factor is the square root of 3. The sum can only lie in 0..4, so the result is bounded at
  // about ±3.46.
  return static_cast<float>((sum - 2.0) * 1.7320508);
}

float smoothstep01(double t) {
  t = std::clamp(t, 0.0, 1.0);
  // Below 0 gives 0 and above 1 gives 1; t = 0.5 gives 0.5.
  return static_cast<float>(t * t * (3 - 2 * t));
}

}  // namespace

PressConditions press_conditions(std::uint32_t finger_id, std::uint32_t press) {
  Rng rng(hash_combine(hash_combine(0x5052455353ULL, finger_id), press));
  PressConditions c;
  c.seed = rng.next();

  // Placement: within about a millimetre of the sensor centre, turned by up to 15 degrees.
  const double r = 22.0 * std::sqrt(rng.uniform());
  const double a = rng.uniform(0, 2 * kPi);
  c.shift_x = r * std::cos(a);
  c.shift_y = r * std::sin(a);
  c.rotation = rng.uniform(-15, 15) * kPi / 180.0;

  c.pressure = std::clamp(rng.normal() * 0.45, -1.0, 1.0);
  // Only light presses get dry. For example, pressure -0.5 with a draw of 0.8 gives dryness 0.4.
  c.dryness = c.pressure < 0 ? std::clamp(-c.pressure * rng.uniform(0.4, 1.0), 0.0, 1.0) : 0.0;
  c.contrast = rng.uniform(0.75, 1.1);
  c.noise = rng.uniform(0.012, 0.035);
  c.warp = rng.uniform(0.0, 2.5);

  // A firmer press flattens more of the pad onto the sensor.
  c.contact_rx = 125 + 30 * c.pressure + rng.uniform(-10, 10);
  // Pressure +1 gives radii near 155 x 195 and pressure -1 near 95 x 125.
  c.contact_ry = 160 + 35 * c.pressure + rng.uniform(-10, 10);
  c.contact_x = rng.normal() * 12;
  c.contact_y = rng.normal() * 12;
  if (rng.chance(0.3)) {
    // The finger partly misses the sensor: the contact area ends inside the picture.
    const double dir = rng.uniform(0, 2 * kPi);
    const double dist = rng.uniform(55, 95);
    // Scaling by the radii keeps the offset proportional to the ellipse, so its edge enters the
    // picture whatever its size.
    c.contact_x += dist * std::cos(dir) * c.contact_rx / 125;
    c.contact_y += dist * std::sin(dir) * c.contact_ry / 160;
  }
  return c;
}

Grid<float> render_impression(const MasterPrint& master, const PressConditions& c, int width, int height) {
  Grid<float> out(width, height);
  const double cx = (width - 1) * 0.5;
  const double cy = (height - 1) * 0.5;
  const double cosr = std::cos(c.rotation);
  const double sinr = std::sin(c.rotation);

  // The order of these draws fixes the picture for a given seed; reordering them changes every
  // press.
  Rng rng(c.seed);
  const ValueNoise dry_spots(rng.next(), 4.5);    // skin texture that breaks dry ridges
  const ValueNoise pressure_map(rng.next(), 60);  // uneven pressure across the pad
  const ValueNoise contrast_map(rng.next(), 40);
  const std::uint64_t noise_seed = rng.next();

  // Elastic distortion: a smooth displacement field, evaluated separably.
  const double wx = rng.uniform(0.010, 0.022);
  const double wy = rng.uniform(0.010, 0.022);
  const double px = rng.uniform(0, 2 * kPi);
  const double py = rng.uniform(0, 2 * kPi);
  std::vector<double> warp_x(static_cast<std::size_t>(height));
  std::vector<double> warp_y(static_cast<std::size_t>(width));
  // The x shift depends only on the row and the y shift only on the column, so height + width
  // sines replace one per pixel.
  for (int y = 0; y < height; ++y) warp_x[static_cast<std::size_t>(y)] = c.warp * std::sin(wy * y + py);
  for (int x = 0; x < width; ++x) warp_y[static_cast<std::size_t>(x)] = c.warp * std::sin(wx * x + px);

  // The slowly varying pressure and contrast maps are sampled on a coarse
  // lattice and interpolated.
  constexpr int kLattice = 8;
  // Three spare cells keep bilinear samples at x / 8 inside. Width 160 gives 23 cells, and samples
  // reach only 19.875.
  Grid<float> pressure_grid(width / kLattice + 3, height / kLattice + 3);
  Grid<float> contrast_grid(pressure_grid.width, pressure_grid.height);
  for (int j = 0; j < pressure_grid.height; ++j) {
    for (int i = 0; i < pressure_grid.width; ++i) {
      pressure_grid.at(i, j) = pressure_map(i * kLattice, j * kLattice);
      contrast_grid.at(i, j) = contrast_map(i * kLattice, j * kLattice);
    }
  }

  // With contrast 1, valleys sit at 0.30 and ridges at 0.90.
  const double valley_level = 0.30 * c.contrast;
  const double ridge_level = 0.50 + 0.40 * c.contrast;
  const double bias = 0.28 * c.pressure;
  // Sharpness is 4.7 at neutral pressure and falls to 3.2 at either extreme, softening ridge
  // edges.
  const double sharpness = 3.2 + 1.5 * (1.0 - std::abs(c.pressure));

  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Sensor pixel -> finger coordinates relative to the press centre.
      const double u = x - cx + warp_x[static_cast<std::size_t>(y)];
      const double v = y - cy + warp_y[static_cast<std::size_t>(x)];
      const double fx = cosr * u - sinr * v + c.shift_x;
      const double fy = sinr * u + cosr * v + c.shift_y;
      const double mx = master.centre.x + fx;
      const double my = master.centre.y + fy;

      // How firmly this point touches: inside the contact ellipse and on the pad.
      const double ex = (fx - c.contact_x) / c.contact_rx;
      const double ey = (fy - c.contact_y) / c.contact_ry;
      // Edge is roughly the distance inside the ellipse in pixels. Dividing by 14 gives a 14-pixel
      // soft rim, which the footprint can cut further.
      const double edge = (1.0 - std::sqrt(ex * ex + ey * ey)) * std::min(c.contact_rx, c.contact_ry);
      const float pad = sample_bilinear(master.footprint, mx, my, 0.0f);
      const float contact = std::min(smoothstep01(edge / 14.0), pad);

      float value = 0;
      if (contact > 0) {
        // Off the master the ridge value reads as a valley (-1).
        const float ridge = sample_bilinear(master.ridges, mx, my, -1.0f);
        // Light pressure near the contact edge thins the ridges.
        const double gx = static_cast<double>(x) / kLattice;
        const double gy = static_cast<double>(y) / kLattice;
        const double local_bias = bias + 0.12 * sample_bilinear(pressure_grid, gx, gy, 0.0f) - 0.45 * (1.0 - contact);
        // When ridge + bias is 0, t is 0.5. A positive bias widens the ridges, and a negative one
        // thins them.
        double t = 1.0 / (1.0 + std::exp(-sharpness * 2.0 * (ridge + local_bias)));
        if (c.dryness > 0) {
          const double spot = 0.5 + 0.5 * dry_spots(mx, my);
          t *= 1.0 - c.dryness * smoothstep01((spot - 0.45) * 3.0);
        }
        const double level_scale = 1.0 + 0.08 * sample_bilinear(contrast_grid, gx, gy, 0.0f);
        value = static_cast<float>(contact * level_scale * (valley_level + (ridge_level - valley_level) * t));
      }
      const std::size_t idx = static_cast<std::size_t>(y) * width + x;
      // Noise and the 0.02 offset reach every pixel, so the background sits near 0.02 rather than
      // at exact zero.
      value += static_cast<float>(c.noise) * hashed_normal(noise_seed, idx) + 0.02f;
      out.data[idx] = std::clamp(value, 0.0f, 1.0f);
    }
  }
  return out;
}

Grid<float> render_fake(std::uint64_t seed, int width, int height) {
  Grid<float> out(width, height);
  // The salt differs from press_conditions', so fake and real seeds never share a stream.
  Rng rng(hash_combine(0x46414B45ULL, seed));
  const ValueNoise shading(rng.next(), 45);
  const std::uint64_t noise_seed = rng.next();
  const double cx = (width - 1) * 0.5 + rng.uniform(-10, 10);
  const double cy = (height - 1) * 0.5 + rng.uniform(-10, 10);
  const double rx = rng.uniform(110, 150);
  const double ry = rng.uniform(130, 180);
  const double level = rng.uniform(0.45, 0.7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double ex = (x - cx) / rx;
      const double ey = (y - cy) / ry;
      const double edge = (1.0 - std::sqrt(ex * ex + ey * ey)) * std::min(rx, ry);
      // The rim is 20 pixels, softer than a real press's 14.
      const float contact = smoothstep01(edge / 20.0);
      const std::size_t idx = static_cast<std::size_t>(y) * width + x;
      // The level varies by 0.15 times the shading value, and the noise has a fixed 0.02
      // deviation.
      const double v = contact * level * (1.0 + 0.15 * shading(x, y)) + 0.02 + 0.02 * hashed_normal(noise_seed, idx);
      out.data[idx] = std::clamp(static_cast<float>(v), 0.0f, 1.0f);
    }
  }
  return out;
}

}  // namespace dactyl::sim
