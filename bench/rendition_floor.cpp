#include "rendition_floor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "c64/rendition_error.h"
#include "core/colour_model.h"
#include "core/state.h"
#include "platform/platform_state.h"

namespace {

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(double k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Norm(V3 a) { return std::sqrt(Dot(a, a)); }

V3 Lab(V3 rgb) {
  double l[3];
  CieLab(rgb.x, rgb.y, rgb.z, l);
  return {l[0], l[1], l[2]};
}
double Luma(V3 c) { return 0.299 * c.x + 0.587 * c.y + 0.114 * c.z; }
V3 Palette(int i) {
  const Rgb c = PaletteRgb(i);
  return {double(c.r), double(c.g), double(c.b)};
}

// --- sRGB (0..255) -> CIE Lab, its Jacobian at a point and the Jacobian's range over a box -------------------

// The sRGB decoding as CieLab does it, and its slope per unit of 0..255: nondecreasing (the power piece starts
// above the linear piece's slope and grows).
double Decode(double c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double DecodeSlope(double c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? 1.0 / (12.92 * 255.0) : 2.4 / 1.055 * std::pow((v + 0.055) / 1.055, 1.4) / 255.0;
}
// The slope of Lab's f(t): nonincreasing (the linear piece's slope equals the cube root's at the joint).
double LabFSlope(double t) {
  return t > 216.0 / 24389.0 ? 1.0 / (3.0 * std::cbrt(t) * std::cbrt(t)) : 24389.0 / 27.0 / 116.0;
}

// The rows of the linear RGB -> X / Xn, Y / Yn, Z / Zn matrix, every entry positive.
constexpr double kXyz[3][3] = {{0.4124564 / 0.95047, 0.3575761 / 0.95047, 0.1804375 / 0.95047},
                               {0.2126729, 0.7151522, 0.0721750},
                               {0.0193339 / 1.08883, 0.1191920 / 1.08883, 0.9503041 / 1.08883}};

struct Interval {
  double lo, hi;
};
Interval operator-(Interval a, Interval b) { return {a.lo - b.hi, a.hi - b.lo}; }
Interval operator*(double k, Interval a) {
  return k >= 0 ? Interval{k * a.lo, k * a.hi} : Interval{k * a.hi, k * a.lo};
}
Interval Times(Interval a, Interval b) {
  const double p[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
  return {*std::min_element(p, p + 4), *std::max_element(p, p + 4)};
}

double Times(double a, double b) { return a * b; }

// J[i][j] = d Lab_i / d channel j from the slopes of the decoding (g) and of f at X, Y, Z (f): L = 116 fY - 16,
// a = 500 (fX - fY), b = 200 (fY - fZ). Written once for numbers and for intervals.
template <class T>
void LabJacobian(const T g[3], const T f[3], T jacobian[3][3]) {
  for (int j = 0; j < 3; ++j) {
    const T x = kXyz[0][j] * f[0], y = kXyz[1][j] * f[1], z = kXyz[2][j] * f[2];
    jacobian[0][j] = Times(116.0 * y, g[j]);
    jacobian[1][j] = Times(500.0 * (x - y), g[j]);
    jacobian[2][j] = Times(200.0 * (y - z), g[j]);
  }
}
void JacobianAt(V3 c, double jacobian[3][3]) {
  const double ch[3] = {c.x, c.y, c.z}, lin[3] = {Decode(c.x), Decode(c.y), Decode(c.z)};
  double g[3], f[3];
  for (int j = 0; j < 3; ++j) g[j] = DecodeSlope(ch[j]);
  for (int k = 0; k < 3; ++k) f[k] = LabFSlope(kXyz[k][0] * lin[0] + kXyz[k][1] * lin[1] + kXyz[k][2] * lin[2]);
  LabJacobian(g, f, jacobian);
}

// Every Jacobian of a point of the box [lo, hi] lies entrywise in the returned intervals.
void JacobianRange(V3 lo, V3 hi, Interval jacobian[3][3]) {
  const double l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
  Interval g[3], f[3];
  double linLo[3], linHi[3];
  for (int j = 0; j < 3; ++j) {
    g[j] = {DecodeSlope(l[j]), DecodeSlope(h[j])};
    linLo[j] = Decode(l[j]), linHi[j] = Decode(h[j]);
  }
  for (int k = 0; k < 3; ++k) {
    const double tLo = kXyz[k][0] * linLo[0] + kXyz[k][1] * linLo[1] + kXyz[k][2] * linLo[2];
    const double tHi = kXyz[k][0] * linHi[0] + kXyz[k][1] * linHi[1] + kXyz[k][2] * linHi[2];
    f[k] = {LabFSlope(tHi), LabFSlope(tLo)};
  }
  LabJacobian(g, f, jacobian);
}

// The least distance from p to the triangle abc (Ericson, Real-Time Collision Detection 5.1.5).
double TriangleDistance(V3 p, V3 a, V3 b, V3 c) {
  const V3 ab = b - a, ac = c - a, ap = p - a;
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return Norm(p - a);
  const V3 bp = p - b;
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return Norm(p - b);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return Norm(p - (a + (d1 / (d1 - d3)) * ab));
  const V3 cp = p - c;
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return Norm(p - c);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return Norm(p - (a + (d2 / (d2 - d6)) * ac));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return Norm(p - (b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b)));
  const double denominator = va + vb + vc;
  // A triangle of no area: every point of it is within |ab| + |ac| of a.
  if (!(std::fabs(denominator) > 1e-300)) return Norm(p - a) - Norm(ab) - Norm(ac);
  const double v = vb / denominator, w = vc / denominator;
  return Norm(p - (a + v * ab + w * ac));
}

// --- the palette's convex hull and the least Lab distance to it ------------------------------------------------

struct Face {
  V3 a, b, c, normal;
  double offset;  // normal . p <= offset inside
};

std::vector<Face> HullFaces() {
  std::vector<Face> faces;
  for (int i = 0; i < 16; ++i)
    for (int j = i + 1; j < 16; ++j)
      for (int k = j + 1; k < 16; ++k) {
        const V3 a = Palette(i), b = Palette(j), c = Palette(k);
        const V3 n = Cross(b - a, c - a);
        const double length = Norm(n);
        if (length < 1e-6) continue;
        const double d = Dot(n, a), tolerance = 1e-9 * length * 255.0;
        bool above = false, below = false;
        for (int m = 0; m < 16; ++m) {
          const double side = Dot(n, Palette(m)) - d;
          above |= side > tolerance;
          below |= side < -tolerance;
        }
        // Coplanar colours give several triangles of one face: together they cover it, which is all that counts.
        if (!above) faces.push_back({a, b, c, n, d});
        else if (!below) faces.push_back({a, b, c, -1.0 * n, -d});
      }
  return faces;
}

const std::vector<Face>& Faces() {
  static const std::vector<Face> faces = HullFaces();
  return faces;
}

constexpr double kTolerance = 0.02;  // Lab units: the bound stops this close to the best point found
constexpr int kMaxPieces = 40000;

// A rigorous lower bound (within kTolerance of the true value when the piece budget suffices) of the least Lab
// distance from `source` (RGB) to a convex mix of the palette colours.
double HullColourFloor(V3 source) {
  bool inside = true;
  for (const Face& f : Faces())
    if (Dot(f.normal, source) - f.offset > 1e-9 * Norm(f.normal)) {
      inside = false;
      break;
    }
  if (inside) return 0;  // (also for a pixel within rounding of a face: 0 bounds every distance)
  const V3 target = Lab(source);
  struct Piece {
    V3 a, b, c;
    double bound;
    bool operator<(const Piece& o) const { return bound > o.bound; }  // the least bound on top
  };
  double best = std::numeric_limits<double>::infinity(), dropped = best;
  std::priority_queue<Piece> open;
  // On a piece T with centre m (radius R from it) and bounding box B: Lab(p) = Lab(m) + Jbar (p - m) with Jbar
  // the mean Jacobian along the segment, entrywise in the range over B, so Lab(p) lies within |Jbar - J(m)| R
  // (Frobenius) of the linearised triangle Lab(m) + J(m) (T - m): the distance to that triangle less the
  // remainder bounds the piece.
  const auto add = [&](V3 a, V3 b, V3 c) {
    const V3 m = (1.0 / 3.0) * (a + b + c);
    const double radius = std::max({Norm(a - m), Norm(b - m), Norm(c - m)});
    const V3 lo = {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})};
    const V3 hi = {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})};
    const V3 centre = Lab(m);
    best = std::min(best, Norm(centre - target));
    double at[3][3];
    Interval range[3][3];
    JacobianAt(m, at);
    JacobianRange(lo, hi, range);
    double remainder = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double d = std::max(range[i][j].hi - at[i][j], at[i][j] - range[i][j].lo);
        remainder += d * d;
      }
    remainder = std::sqrt(remainder) * radius * (1.0 + 1e-9) + 1e-9;
    const auto image = [&](V3 v) {
      const V3 d = v - m;
      return centre + V3{at[0][0] * d.x + at[0][1] * d.y + at[0][2] * d.z,
                         at[1][0] * d.x + at[1][1] * d.y + at[1][2] * d.z,
                         at[2][0] * d.x + at[2][1] * d.y + at[2][2] * d.z};
    };
    const double bound = std::max(0.0, TriangleDistance(target, image(a), image(b), image(c)) - remainder);
    if (bound >= best - kTolerance) dropped = std::min(dropped, bound);
    else open.push({a, b, c, bound});
  };
  for (const Face& f : Faces()) add(f.a, f.b, f.c);
  for (int pieces = 0; !open.empty() && pieces < kMaxPieces; ++pieces) {
    const Piece p = open.top();
    if (p.bound >= best - kTolerance) break;
    open.pop();
    const V3 ab = 0.5 * (p.a + p.b), bc = 0.5 * (p.b + p.c), ca = 0.5 * (p.c + p.a);
    add(p.a, ab, ca);
    add(ab, p.b, bc);
    add(ca, bc, p.c);
    add(ab, bc, ca);
  }
  return std::min(open.empty() ? dropped : open.top().bound, dropped);
}

// --- the two-colour mixes A + k / 25 (B - A) ------------------------------------------------------------------

constexpr int kPairs = 120, kSteps = 26;

struct Mixes {
  int pair[16][16];  // pair index of two different colours
  std::vector<float> l, a, b, y;  // kPairs x kSteps
};

Mixes MakeMixes() {
  Mixes m;
  m.l.resize(kPairs * kSteps), m.a.resize(kPairs * kSteps), m.b.resize(kPairs * kSteps), m.y.resize(kPairs * kSteps);
  int p = 0;
  for (int i = 0; i < 16; ++i)
    for (int j = i + 1; j < 16; ++j, ++p) {
      m.pair[i][j] = m.pair[j][i] = p;
      for (int k = 0; k < kSteps; ++k) {
        const V3 c = Palette(i) + (k / 25.0) * (Palette(j) - Palette(i));
        const V3 lab = Lab(c);
        m.l[p * kSteps + k] = float(lab.x), m.a[p * kSteps + k] = float(lab.y), m.b[p * kSteps + k] = float(lab.z);
        m.y[p * kSteps + k] = float(Luma(c));
      }
    }
  return m;
}

const Mixes& TwoColourMixes() {
  static const Mixes m = MakeMixes();
  return m;
}

// Per pair, the least brightness and Lab distance from one blurred pixel to the pair's mixes (the mixes are in
// float; the distances are taken 1e-3 lower to stay below the exact figure).
void PairDistances(V3 lab, double y, float* brightness, float* colour) {
  const Mixes& m = TwoColourMixes();
  for (int p = 0; p < kPairs; ++p) {
    float db = std::numeric_limits<float>::infinity(), dc = db;
    for (int k = 0; k < kSteps; ++k) {
      const int i = p * kSteps + k;
      const float dl = m.l[i] - float(lab.x), da = m.a[i] - float(lab.y), dd = m.b[i] - float(lab.z);
      dc = std::min(dc, dl * dl + da * da + dd * dd);
      db = std::min(db, std::fabs(m.y[i] - float(y)));
    }
    brightness[p] = std::max(0.0f, db - 1e-3f);
    colour[p] = std::max(0.0f, std::sqrt(dc) - 1e-3f);
  }
}

// --- the sums over the processed frames -----------------------------------------------------------------------

struct Sums {
  double palette = 0, greysB = 0, greysC = 0;
  double twoB[kPairs] = {}, twoC[kPairs] = {};
  double cellB[16] = {}, cellC[16] = {};  // per background: the cells' best colour, plus the other pixels
  void Add(const Sums& o) {
    palette += o.palette, greysB += o.greysB, greysC += o.greysC;
    for (int p = 0; p < kPairs; ++p) twoB[p] += o.twoB[p], twoC[p] += o.twoC[p];
    for (int a = 0; a < 16; ++a) cellB[a] += o.cellB[a], cellC[a] += o.cellC[a];
  }
};

bool InsideItsCell(int v, int size) {
  const int lo = std::max(v - 2, 0), hi = std::min(v + 2, size - 1);
  return lo / 8 == v / 8 && hi / 8 == v / 8;
}

// The greys 0, 68, 108, 149 mix to (v, v, v), v 0..149, whose Lab is (L(v), 0, 0) (to 1e-6).
void AddGreys(V3 rgb, V3 lab, double y, Sums& s) {
  static const double top = Lab({149, 149, 149}).x;
  s.greysB += std::max(0.0, y - 149.0);
  const double dl = lab.x - std::clamp(lab.x, 0.0, top);
  s.greysC += std::max(0.0, std::sqrt(dl * dl + lab.y * lab.y + lab.z * lab.z) - 1e-3);
  (void)rgb;
}

struct PixelKey {
  float c[3];
  bool operator==(const PixelKey& o) const { return std::memcmp(c, o.c, sizeof c) == 0; }
};
struct PixelHash {
  size_t operator()(const PixelKey& k) const {
    uint32_t w[3];
    std::memcpy(w, k.c, sizeof w);
    return (size_t(w[0]) * 0x9E3779B97F4A7C15ull) ^ (size_t(w[1]) * 0xC2B2AE3D27D4EB4Full) ^ w[2];
  }
};

// One row of cells (8 pixel rows) of a blurred frame.
void AddCellRow(const RenditionPlanes& planes, int row, Sums& s,
                std::unordered_map<PixelKey, double, PixelHash>& hullCache) {
  std::vector<float> pb(kPairs), pc(kPairs);
  std::vector<double> cellB(size_t(40) * kPairs, 0.0), cellC(size_t(40) * kPairs, 0.0);
  double otherC = 0;
  for (int y = row * 8; y < row * 8 + 8; ++y)
    for (int x = 0; x < FrameWidth; ++x) {
      const int i = y * FrameWidth + x;
      const PixelKey key = {{planes.c[0][i], planes.c[1][i], planes.c[2][i]}};
      const V3 rgb = {key.c[0], key.c[1], key.c[2]};
      const V3 lab = Lab(rgb);
      const double luma = Luma(rgb);
      auto [it, fresh] = hullCache.try_emplace(key, 0.0);
      if (fresh) it->second = HullColourFloor(rgb);
      const double hull = it->second;
      s.palette += hull;
      AddGreys(rgb, lab, luma, s);
      PairDistances(lab, luma, pb.data(), pc.data());
      for (int p = 0; p < kPairs; ++p) s.twoB[p] += pb[p], s.twoC[p] += pc[p];
      if (InsideItsCell(x, FrameWidth) && InsideItsCell(y, FrameHeight)) {
        double* b = &cellB[size_t(x / 8) * kPairs];
        double* c = &cellC[size_t(x / 8) * kPairs];
        for (int p = 0; p < kPairs; ++p) b[p] += pb[p], c[p] += pc[p];
      } else {
        otherC += hull;
      }
    }
  const Mixes& m = TwoColourMixes();
  for (int a = 0; a < 16; ++a) {
    s.cellC[a] += otherC;
    for (int cell = 0; cell < 40; ++cell) {
      double b = std::numeric_limits<double>::infinity(), c = b;
      for (int f = 0; f < 16; ++f)
        if (f != a) {
          b = std::min(b, cellB[size_t(cell) * kPairs + m.pair[a][f]]);
          c = std::min(c, cellC[size_t(cell) * kPairs + m.pair[a][f]]);
        }
      s.cellB[a] += b, s.cellC[a] += c;
    }
  }
}

}  // namespace

RenditionFloors MeasureRenditionFloors(RenditionReference reference) {
  const int frames = FrameCount;
  std::vector<RenditionPlanes> planes;
  std::vector<uint32_t> pixels(FramePixels);
  for (int f = 0; f < frames; ++f) {
    RenderRenditionReference(reference, f, pixels.data());
    planes.push_back(BlurredForRendition(pixels.data()));
  }
  Faces(), TwoColourMixes();  // built before the workers start
  const int rows = FrameHeight / 8, jobs = frames * rows;
  const int workers = std::clamp(int(std::thread::hardware_concurrency()), 1, 3);
  std::vector<Sums> sums(static_cast<size_t>(workers));
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w)
    threads.emplace_back([&, w] {
      std::unordered_map<PixelKey, double, PixelHash> cache;
      for (int job; (job = next.fetch_add(1)) < jobs;)
        AddCellRow(planes[size_t(job / rows)], job % rows, sums[size_t(w)], cache);
    });
  for (std::thread& t : threads) t.join();
  Sums total;
  for (const Sums& s : sums) total.Add(s);
  const double n = double(frames) * FramePixels;
  RenditionFloors r;
  r.frames = frames;
  r.palette = {0.0, total.palette / n};
  r.greys = {total.greysB / n, total.greysC / n};
  r.twoColour = {*std::min_element(total.twoB, total.twoB + kPairs) / n,
                 *std::min_element(total.twoC, total.twoC + kPairs) / n};
  r.colourPerCell = {*std::min_element(total.cellB, total.cellB + 16) / n,
                     *std::min_element(total.cellC, total.cellC + 16) / n};
  return r;
}
