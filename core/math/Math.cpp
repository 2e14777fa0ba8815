/*
 * Holds the larger vector, quaternion and matrix operations and the random number functions.
 * Quaternions and matrices share one convention: in a product the right factor acts first.
 * Mat4::Rotate links the two, and EulerAngles reads its angles back from that matrix. Several
 * functions answer input without a usable direction or length with zero or the identity instead of
 * dividing by it. The random functions all draw from one generator, so results depend on the seed
 * and on the order of calls.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/math/Mat4.h"
#include "core/math/Mathf.h"
#include "core/math/Quat.h"
#include "core/math/Random.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

namespace core {

// ---- Vec2 / Vec3 ------------------------------------------------------------

float Vec3::Angle(Vec3 a, Vec3 b) {
  // Rounding can push the cosine of nearly parallel vectors just past 1, where acos gives NaN,
  // hence the clamp. A vector of near zero length gives angle 0.
  const float denom = std::sqrt(a.SqrMagnitude() * b.SqrMagnitude());
  if (denom < 1e-15f) return 0.0f;
  return std::acos(Mathf::Clamp(Dot(a, b) / denom, -1.0f, 1.0f)) * Mathf::Rad2Deg;
}

Vec3 Vec3::Project(Vec3 v, Vec3 onNormal) {
  // Dividing by the squared length means `onNormal` need not be a unit vector: (3,4,0) onto
  // (2,0,0) gives 6 / 4 = 1.5 times (2,0,0), which is (3,0,0).
  const float sq = onNormal.SqrMagnitude();
  if (sq < 1e-15f) return Zero();
  return onNormal * (Dot(v, onNormal) / sq);
}

Vec3 Vec3::ClampMagnitude(Vec3 v, float maxLength) {
  // Comparing squares saves the root for vectors that are short enough. (3,4,0) limited to 2 has
  // 25 > 4 and becomes (1.2, 1.6, 0).
  const float sq = v.SqrMagnitude();
  if (sq <= maxLength * maxLength) return v;
  return v / std::sqrt(sq) * maxLength;
}

std::string Vec3::ToString() const { return fmt::format("({:.2f}, {:.2f}, {:.2f})", x, y, z); }
std::string Vec2::ToString() const { return fmt::format("({:.2f}, {:.2f})", x, y); }

// ---- Quat ---------------------------------------------------------------------

Quat Quat::AngleAxis(float degrees, Vec3 axis) {
  const Vec3 n = axis.Normalized();
  if (n == Vec3::Zero()) return Identity();
  // A unit quaternion stores the sine and cosine of half the angle: 90 degrees about y gives (0,
  // 0.707, 0, 0.707).
  const float half = degrees * Mathf::Deg2Rad * 0.5f;
  const float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quat Quat::Euler(float xDeg, float yDeg, float zDeg) {
  // The turn about z acts first, then x, then y. EulerAngles relies on this order, so the two must
  // change together.
  return AngleAxis(yDeg, Vec3::Up()) * AngleAxis(xDeg, Vec3::Right()) * AngleAxis(zDeg, Vec3::Forward());
}

// Largest pivot first, for accuracy.
Quat Quat::FromRotationColumns(Vec3 c0, Vec3 c1, Vec3 c2) {
  // The first digit is the row, the second the column. The columns are the images of the x, y and
  // z axes and must be perpendicular unit vectors forming a right-handed set.
  const float m00 = c0.x, m10 = c0.y, m20 = c0.z;
  const float m01 = c1.x, m11 = c1.y, m21 = c1.z;
  const float m02 = c2.x, m12 = c2.y, m22 = c2.z;
  const float trace = m00 + m11 + m22;
  Quat q;
  if (trace > 0.0f) {
    // For a rotation the trace is 4w² - 1, so s equals 4w and the other components follow by
    // division. The identity has trace 3, giving s = 4 and w = 1.
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    // Here s is 4x, and the branches below do the same for y and z. A half turn about x has
    // diagonal 1, -1, -1, so s = 4 and x = 1, where dividing by w would fail.
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.Normalized();
}

Quat Quat::LookRotation(Vec3 forward, Vec3 up) {
  const Vec3 f = forward.Normalized();
  if (f == Vec3::Zero()) return Identity();
  // With forward on z and up on y this gives x. A zero `up` also ends in the fallback below.
  Vec3 r = Vec3::Cross(up, f).Normalized();
  if (r == Vec3::Zero()) return FromToRotation(Vec3::Forward(), f);  // up parallel to forward
  // Up is rebuilt from the other two axes, so the columns are perpendicular even when the given
  // `up` leans towards forward.
  const Vec3 u = Vec3::Cross(f, r);
  return FromRotationColumns(r, u, f);
}

Quat Quat::FromToRotation(Vec3 from, Vec3 to) {
  const Vec3 a = from.Normalized();
  const Vec3 b = to.Normalized();
  if (a == Vec3::Zero() || b == Vec3::Zero()) return Identity();
  const float d = Vec3::Dot(a, b);
  if (d >= 1.0f - 1e-6f) return Identity();
  // Opposite vectors have no usable cross product, and any axis perpendicular to `a` will do for
  // the half turn. Right × a vanishes when `a` lies along x, and then Up supplies the axis.
  if (d <= -1.0f + 1e-6f) {
    Vec3 axis = Vec3::Cross(Vec3::Right(), a);
    if (axis.SqrMagnitude() < 1e-6f) axis = Vec3::Cross(Vec3::Up(), a);
    return AngleAxis(180.0f, axis);
  }
  const Vec3 c = Vec3::Cross(a, b);
  // The cross product has length sin θ and d is cos θ; normalising (axis · sin θ, 1 + cos θ)
  // yields the half-angle quaternion without trigonometry. From x to y this is (0,0,1,1),
  // normalised to 90 degrees about z.
  return Quat{c.x, c.y, c.z, 1.0f + d}.Normalized();
}

Quat Quat::Lerp(Quat a, Quat b, float t) {
  t = Mathf::Clamp01(t);
  // q and -q are the same rotation; flipping one makes the blend take the shorter way round.
  if (Dot(a, b) < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
  return Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}.Normalized();
}

Quat Quat::Slerp(Quat a, Quat b, float t) {
  t = Mathf::Clamp01(t);
  float d = Dot(a, b);
  if (d < 0.0f) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // For nearly equal rotations sin θ approaches 0 and the weights below would lose accuracy, so a
  // straight blend takes over.
  if (d > 0.9995f) return Lerp(a, b, t);
  const float theta = std::acos(Mathf::Clamp(d, -1.0f, 1.0f));
  const float s = std::sin(theta);
  // The weights keep the turning speed even. At t = 0 they are 1 and 0; halfway through θ = 60
  // degrees both are 0.577.
  const float wa = std::sin((1.0f - t) * theta) / s;
  const float wb = std::sin(t * theta) / s;
  return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}.Normalized();
}

float Quat::Angle(Quat a, Quat b) {
  // The absolute value treats q and -q as equal, and the cap keeps acos in its domain. The dot
  // product is the cosine of half the angle, hence the factor 2 below.
  const float d = std::min(std::fabs(Dot(a.Normalized(), b.Normalized())), 1.0f);
  // Rotations closer than about 0.16 degrees count as exactly 0, which RotateTowards tests for.
  return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * Mathf::Rad2Deg;
}

Quat Quat::RotateTowards(Quat from, Quat to, float maxDegrees) {
  const float angle = Angle(from, to);
  // Avoids dividing by zero and lands exactly on the target.
  if (angle == 0.0f) return to;
  // With 90 degrees to go and a limit of 30, t is 1/3. A limit beyond the angle stops at `to`, and
  // Slerp clamps a negative one to t = 0.
  return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
}

Quat Quat::Inverse(Quat q) {
  // Dividing by the squared length makes this a true inverse for quaternions of other lengths too:
  // (0,0,0,2) gives (0,0,0,0.5).
  const float n = Dot(q, q);
  if (n < 1e-20f) return Identity();
  return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

Quat Quat::Normalized() const {
  const float n = std::sqrt(Dot(*this, *this));
  if (n < 1e-20f) return Identity();
  return {x / n, y / n, z / n, w / n};
}

Vec3 Quat::operator*(Vec3 v) const {
  // v' = v + 2w(q x v) + 2 q x (q x v)
  const Vec3 q{x, y, z};
  // The formula needs a unit quaternion and nothing here normalises it. For 90 degrees about z and
  // v = (1,0,0), t is (0,1.414,0), and the sum (1,0,0) + (0,1,0) + (-1,0,0) is (0,1,0).
  const Vec3 t = Vec3::Cross(q, v) * 2.0f;
  return v + t * w + Vec3::Cross(q, t);
}

Vec3 Quat::EulerAngles() const {
  // Read back R = Ry * Rx * Rz from the rotation matrix.
  const Mat4 r = Mat4::Rotate(Normalized());
  // In Ry * Rx * Rz this element is -sin x. The clamp keeps rounding from pushing asin out of its
  // domain.
  const float sx = Mathf::Clamp(-r(1, 2), -1.0f, 1.0f);
  float ex = std::asin(sx);
  float ey, ez;
  // The four elements read here all carry a factor cos x, which fades to nothing as x nears 90
  // degrees and leaves atan2 with noise.
  if (std::fabs(sx) < 0.9999f) {
    ey = std::atan2(r(0, 2), r(2, 2));
    ez = std::atan2(r(1, 0), r(1, 1));
  } else {  // gimbal lock: put the whole turn into y
    ey = std::atan2(-r(2, 0), r(0, 0));
    ez = 0.0f;
  }
  auto wrap = [](float rad) {
    float d = std::fmod(rad * Mathf::Rad2Deg, 360.0f);
    // fmod keeps the sign, so -90 becomes 270. A tiny negative angle plus 360 can round to exactly
    // 360, which the next line turns into 0.
    if (d < 0.0f) d += 360.0f;
    return d >= 360.0f ? 0.0f : d;
  };
  return {wrap(ex), wrap(ey), wrap(ez)};
}

std::string Quat::ToString() const { return fmt::format("({:.5f}, {:.5f}, {:.5f}, {:.5f})", x, y, z, w); }

// The sign is ignored because q and -q are the same rotation. Both arguments must be unit
// quaternions, since a longer one inflates the product.
bool ApproxEqual(Quat a, Quat b) { return std::fabs(Quat::Dot(a, b)) > 0.999999f; }

// ---- Mat4 -----------------------------------------------------------------------

Mat4 Mat4::Zero() {
  Mat4 r;
  r.m.fill(0.0f);
  return r;
}

Mat4 Mat4::Translate(Vec3 t) {
  Mat4 r;
  r.m[12] = t.x;
  r.m[13] = t.y;
  r.m[14] = t.z;
  return r;
}

Mat4 Mat4::Rotate(Quat q) {
  // The products assume a unit quaternion, which is why EulerAngles normalises before calling
  // this.
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  Mat4 r;
  r(0, 0) = 1 - 2 * (yy + zz);
  r(0, 1) = 2 * (xy - wz);
  r(0, 2) = 2 * (xz + wy);
  r(1, 0) = 2 * (xy + wz);
  r(1, 1) = 1 - 2 * (xx + zz);
  r(1, 2) = 2 * (yz - wx);
  r(2, 0) = 2 * (xz - wy);
  r(2, 1) = 2 * (yz + wx);
  r(2, 2) = 1 - 2 * (xx + yy);
  return r;
}

Mat4 Mat4::Scale(Vec3 s) {
  Mat4 r;
  r.m[0] = s.x;
  r.m[5] = s.y;
  r.m[10] = s.z;
  return r;
}

Mat4 Mat4::TRS(Vec3 t, Quat q, Vec3 s) {
  Mat4 r = Rotate(q);
  // Scaling the columns of the rotation equals multiplying by a scale matrix on the right, so the
  // scale acts first, without a full matrix product.
  for (int row = 0; row < 3; ++row) {
    r(row, 0) *= s.x;
    r(row, 1) *= s.y;
    r(row, 2) *= s.z;
  }
  r.m[12] = t.x;
  r.m[13] = t.y;
  r.m[14] = t.z;
  return r;
}

Mat4 Mat4::Perspective(float fovYDeg, float aspect, float zNear, float zFar) {
  const float f = 1.0f / std::tan(fovYDeg * Mathf::Deg2Rad * 0.5f);
  // Starts from zero because the bottom right element must be 0: the -1 below makes w equal to -z.
  // With near 1 and far 3, z = -1 gives -1 / 1 = -1 and z = -3 gives 3 / 3 = 1.
  Mat4 r = Zero();
  r(0, 0) = f / aspect;
  r(1, 1) = f;
  r(2, 2) = (zFar + zNear) / (zNear - zFar);
  r(2, 3) = 2.0f * zFar * zNear / (zNear - zFar);
  r(3, 2) = -1.0f;
  return r;
}

Mat4 Mat4::Ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
  // Starts from the identity, so w stays 1. Opposite bounds must differ: left 0 and right 800 take
  // x = 200 to 0.5 - 1 = -0.5.
  Mat4 r;
  r(0, 0) = 2.0f / (right - left);
  r(1, 1) = 2.0f / (top - bottom);
  r(2, 2) = -2.0f / (zFar - zNear);
  r(0, 3) = -(right + left) / (right - left);
  r(1, 3) = -(top + bottom) / (top - bottom);
  r(2, 3) = -(zFar + zNear) / (zFar - zNear);
  return r;
}

Mat4 Mat4::operator*(const Mat4& b) const {
  Mat4 r = Zero();
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 4; ++k) {
      const float bk = b(k, c);
      for (int row = 0; row < 4; ++row) r(row, c) += (*this)(row, k) * bk;
    }
  return r;
}

Mat4 Mat4::operator*(float s) const {
  Mat4 r = *this;
  for (float& v : r.m) v *= s;
  return r;
}

Mat4 Mat4::operator+(const Mat4& b) const {
  Mat4 r = *this;
  for (size_t i = 0; i < 16; ++i) r.m[i] += b.m[i];
  return r;
}

Vec3 Mat4::MultiplyPoint(Vec3 p) const {
  const Vec3 a = MultiplyPoint3x4(p);
  const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  // A point with w = 0 has no finite image, so its undivided coordinates are returned.
  return w != 0.0f ? a / w : a;
}

Vec3 Mat4::MultiplyPoint3x4(Vec3 p) const {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

Vec3 Mat4::MultiplyVector(Vec3 v) const {
  // Leaves out the last column, so translation does not affect directions.
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

Mat4 Mat4::Transpose() const {
  Mat4 r;
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) r(row, c) = (*this)(c, row);
  return r;
}

namespace {

// Cofactor expansion shared by Inverse and Determinant; returns the determinant.
float Adjugate(const std::array<float, 16>& a, std::array<float, 16>& inv) {
  // `a` and `inv` must be different arrays, because inputs are still read after the first outputs
  // are written. The result is not yet divided by the determinant.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] -
           a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] +
           a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] -
           a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] +
            a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
            a[8] * a[2] * a[5];
  // Expands along the first four stored values, reusing the cofactors just computed.
  return a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
}

}  // namespace

Mat4 Mat4::Inverse() const {
  Mat4 r;
  const float det = Adjugate(m, r.m);
  if (det == 0.0f || !std::isfinite(det)) return Zero();
  for (float& v : r.m) v /= det;
  return r;
}

std::optional<Mat4> Mat4::TryInverse() const {
  Mat4 r;
  const float det = Adjugate(m, r.m);
  if (det == 0.0f || !std::isfinite(det)) return std::nullopt;
  for (float& v : r.m) {
    v /= det;
    // Division by a very small determinant can overflow, so each element is checked as well.
    if (!std::isfinite(v)) return std::nullopt;
  }
  return r;
}

float Mat4::Determinant() const {
  std::array<float, 16> scratch{};
  return Adjugate(m, scratch);
}

std::string Mat4::ToString() const {
  std::string s;
  for (int row = 0; row < 4; ++row)
    s += fmt::format("{:.5f}\t{:.5f}\t{:.5f}\t{:.5f}\n", (*this)(row, 0), (*this)(row, 1), (*this)(row, 2),
                     (*this)(row, 3));
  return s;
}

bool ApproxEqual(const Mat4& a, const Mat4& b, float tolerance) {
  // The tolerance is an absolute difference per element and does not grow with the size of the
  // values.
  for (size_t i = 0; i < 16; ++i)
    if (std::fabs(a.m[i] - b.m[i]) > tolerance) return false;
  return true;
}

// ---- Random -----------------------------------------------------------------------

namespace {
std::mt19937& Generator() {
  // The fixed seed gives the same sequence in every run until InitState reseeds it.
  static std::mt19937 gen(0);
  return gen;
}
}  // namespace

void Random::InitState(uint32_t seed) { Generator().seed(seed); }

float Random::Value() {
  // Divide by the largest draw so that both 0 and 1 can come out.
  return static_cast<float>(static_cast<double>(Generator()()) / static_cast<double>(std::mt19937::max()));
}

float Random::Range(float min, float max) { return min + (max - min) * Value(); }

int Random::Range(int min, int max) {
  // An empty or reversed range returns `min` without a draw, so the sequence does not advance.
  if (max <= min) return min;
  // Worked out in 64 bits because the full int range spans 4294967295, more than an int holds.
  // Range(2, 5) has span 3 and yields 2, 3 or 4.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
  return static_cast<int>(min + static_cast<int64_t>(Generator()() % span));
}

Quat Random::Rotation() {
  // Shoemake's uniform quaternion.
  const float u1 = Value(), u2 = Value() * 2.0f * Mathf::PI, u3 = Value() * 2.0f * Mathf::PI;
  // The squares of `a` and `b` add up to 1, so the four components form a unit quaternion.
  const float a = std::sqrt(1.0f - u1), b = std::sqrt(u1);
  return Quat{a * std::sin(u2), a * std::cos(u2), b * std::sin(u3), b * std::cos(u3)}.Normalized();
}

Vec3 Random::OnUnitSphere() {
  // Bands of equal height on a sphere have equal area, so an even z spreads the points evenly. For
  // z = 0.6 the circle's radius is 0.8.
  const float z = Range(-1.0f, 1.0f);
  const float phi = Value() * 2.0f * Mathf::PI;
  const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
  return {r * std::cos(phi), r * std::sin(phi), z};
}

// Volume grows with the cube of the radius; without the cube root the points would crowd towards
// the centre.
Vec3 Random::InsideUnitSphere() { return OnUnitSphere() * std::cbrt(Value()); }

Vec2 Random::InsideUnitCircle() {
  const float phi = Value() * 2.0f * Mathf::PI;
  // Area grows with the square of the radius: a draw of 0.25 gives radius 0.5, which encloses a
  // quarter of the disc.
  const float r = std::sqrt(Value());
  return {r * std::cos(phi), r * std::sin(phi)};
}

}  // namespace core
