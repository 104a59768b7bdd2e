/*
 * Unit tests that fix the conventions of the vector, matrix and quaternion code. They cover
 * row-major storage indexed as m(r, c), products that apply the right factor first, and point
 * transforms that divide by w. They also cover LookAt, Frustum and Viewport, determinant, adjugate
 * and inverse, including how the inverse treats tiny determinants. Randomised cases use fixed
 * seeds, so any failure repeats from run to run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "MathTestUtil.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"

namespace tav {
namespace {

using test::NearMatrix;
using test::NearVec;

TEST(Vec, NormalizeReturnsFormerLengthAndLeavesUnitVector) {
  Vec3 v{3.0f, 0.0f, -4.0f};
  EXPECT_FLOAT_EQ(Normalize(v), 5.0f);
  EXPECT_TRUE(NearVec(v, {0.6f, 0.0f, -0.8f}, 1e-7f));

  Vec3 zero;
  EXPECT_EQ(Normalize(zero), 0.0f);
  // The zero vector reports length 0 and is left with NaN components, so callers must check the
  // returned length before using the direction.
  EXPECT_TRUE(std::isnan(zero.x) && std::isnan(zero.y) && std::isnan(zero.z));
}

TEST(Vec, CrossFollowsRightHandRule) {
  const Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  EXPECT_EQ(Cross(x, y), z);
  EXPECT_EQ(Cross(y, z), x);
  EXPECT_EQ(Cross(z, x), y);
  EXPECT_EQ(Cross(y, x), -z);
  EXPECT_FLOAT_EQ(Dot(Vec3{1, 2, 3}, Vec3{4, -5, 6}), 12.0f);
}

TEST(Matrix4, DefaultIsIdentityAndLayoutIsRowMajor) {
  Matrix4 m;
  EXPECT_EQ(m, Matrix4::Identity());
  const Matrix4 t = Matrix4::Translation(1.0f, 2.0f, 3.0f);
  // In row-major storage, element (r, 3) sits at index 4r + 3, so the translation column lands at
  // indices 3, 7 and 11.
  EXPECT_EQ(t.m[3], 1.0f);
  EXPECT_EQ(t.m[7], 2.0f);
  EXPECT_EQ(t.m[11], 3.0f);
  EXPECT_EQ(t(2, 3), 3.0f);

  float columnMajor[16];
  for (int i = 0; i < 16; ++i) columnMajor[i] = static_cast<float>(i);
  const Matrix4 f = Matrix4::FromColumnMajor(columnMajor);
  // FromColumnMajor reads element (r, c) from index 4c + r: (0, 1) takes 4, (1, 0) takes 1, and
  // (2, 3) takes 4*3 + 2 = 14.
  EXPECT_EQ(f(0, 1), 4.0f);
  EXPECT_EQ(f(1, 0), 1.0f);
  EXPECT_EQ(f(2, 3), 14.0f);
}

TEST(Matrix4, ProductAppliesRightFactorFirst) {
  const Matrix4 rotate = Matrix4::RotationZ(std::numbers::pi_v<float> / 2);
  const Matrix4 move = Matrix4::Translation(10.0f, 0.0f, 0.0f);
  // Rotate (1, 0, 0) to (0, 1, 0), then move it.
  EXPECT_TRUE(NearVec(TransformPoint(move * rotate, {1, 0, 0}), {10, 1, 0}, 1e-6f));
  // Move first, then rotate (11, 0, 0) to (0, 11, 0).
  EXPECT_TRUE(NearVec(TransformPoint(rotate * move, {1, 0, 0}), {0, 11, 0}, 1e-5f));
  // Directions ignore the translation.
  EXPECT_TRUE(NearVec(TransformDirection(move * rotate, {1, 0, 0}), {0, 1, 0}, 1e-6f));
}

TEST(Matrix4, TransformPointDividesByW) {
  Matrix4 m;
  m(3, 3) = 2.0f;
  // Apply returns the homogeneous result without dividing, so w becomes 2; TransformPoint then
  // divides (2, 4, 6) by it to give (1, 2, 3).
  const Vec4 h = Apply(m, {2, 4, 6, 1});
  EXPECT_EQ(h, (Vec4{2, 4, 6, 2}));
  EXPECT_EQ(TransformPoint(m, {2, 4, 6}), (Vec3{1, 2, 3}));
}

TEST(Matrix4, LookAtDownNegativeZIsIdentity) {
  // With zero tolerance, looking down -Z with up +Y must give the identity exactly.
  EXPECT_TRUE(NearMatrix(Matrix4::LookAt({0, 0, -1}, {0, 1, 0}), Matrix4::Identity(), 0.0f));
}

TEST(Matrix4, LookAtMapsFrameToEyeAxes) {
  std::mt19937 rng(7);
  for (int i = 0; i < 100; ++i) {
    const Vec3 dir = test::RandomUnit(rng);
    const Vec3 up = test::RandomOrthogonal(rng, dir);
    const Matrix4 r = Matrix4::LookAt(dir, up);
    // LookAt sends dir to -Z, up to +Y and dir x up to +X, so for orthonormal input its rows are
    // that right vector, up and -dir.
    EXPECT_TRUE(NearVec(TransformDirection(r, dir), {0, 0, -1}, 1e-5f));
    EXPECT_TRUE(NearVec(TransformDirection(r, up), {0, 1, 0}, 1e-5f));
    EXPECT_TRUE(NearVec(TransformDirection(r, Cross(dir, up)), {1, 0, 0}, 1e-5f));
  }
}

TEST(Matrix4, LookAtOrthogonalisesSlantedUp) {
  // up not orthogonal to dir: the true up is its component orthogonal to dir.
  Vec3 up{0, 1, -1};
  Normalize(up);
  const Matrix4 r = Matrix4::LookAt({0, 0, -1}, up);
  // The normalised up (0, 1, -1) has a part along dir = -Z; removing it leaves (0, 1, 0), so the
  // result is the identity.
  EXPECT_TRUE(NearMatrix(r, Matrix4::Identity(), 1e-6f));
}

TEST(Matrix4, FrustumMapsWindowCornersToNdcCube) {
  const float l = -2, r = 1, b = -1, t = 3, n = 2, f = 50;
  const Matrix4 p = Matrix4::Frustum(l, r, b, t, n, f);
  // Both near corners at z = -n go to the -1 depth face; scaling the top-left corner by s = f / n
  // = 25 keeps it on the same ray, so it lands on the far face at z = +1.
  EXPECT_TRUE(NearVec(TransformPoint(p, {l, b, -n}), {-1, -1, -1}, 1e-5f));
  EXPECT_TRUE(NearVec(TransformPoint(p, {r, t, -n}), {1, 1, -1}, 1e-5f));
  const float s = f / n;
  EXPECT_TRUE(NearVec(TransformPoint(p, {l * s, t * s, -f}), {-1, 1, 1}, 1e-5f));
}

TEST(Matrix4, FrustumKeepsFormulaForUnusualArguments) {
  // Near 1 with far -1 turns row 2 into (0, 0, 0, -1).
  const Matrix4 p = Matrix4::Frustum(-1, 1, -1, 1, 1, -1);
  EXPECT_EQ(p(2, 0), 0.0f);
  EXPECT_EQ(p(2, 1), 0.0f);
  EXPECT_EQ(p(2, 2), 0.0f);
  EXPECT_EQ(p(2, 3), -1.0f);
}

TEST(Matrix4, ViewportPutsPixelCentresOnIntegers) {
  const Matrix4 v = Matrix4::Viewport(0, 640, 0, 480);
  struct Case {
    Vec3 ndc;
    Vec3 pixel;
  };
  // NDC -1..1 maps to -0.5..639.5 across and -0.5..479.5 down, so pixel centres fall on integers;
  // for example x = 0 maps to 639 / 2 = 319.5, while depth passes through unchanged.
  const Case cases[] = {
      {{-1, -1, -1}, {-0.5f, -0.5f, -1}},
      {{1, 1, 1}, {639.5f, 479.5f, 1}},
      {{0, 0, 0.25f}, {319.5f, 239.5f, 0.25f}},
  };
  for (const Case& c : cases) EXPECT_EQ(TransformPoint(v, c.ndc), c.pixel);
}

TEST(Matrix4, DeterminantAndAdjugateAgree) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  for (int i = 0; i < 50; ++i) {
    Matrix4 m;
    for (float& e : m.m) e = u(rng);
    const float d = Determinant(m);
    Matrix4 adj = m;
    Adjugate(adj);
    Matrix4 scaledIdentity = Matrix4::Zero();
    for (int k = 0; k < 4; ++k) scaledIdentity(k, k) = d;
    // The adjugate times m equals det(m) times the identity, so each function checks the other
    // without a reference inverse.
    EXPECT_TRUE(NearMatrix(adj * m, scaledIdentity, 1e-3f));
  }
  // Triangular: the product of the diagonal.
  Matrix4 tri;
  tri(0, 0) = 2;
  tri(1, 1) = 3;
  tri(2, 2) = -4;
  tri(3, 3) = 0.5f;
  tri(0, 3) = 7;
  tri(1, 2) = 5;
  // 2 * 3 * (-4) * 0.5 = -12; the entries above the diagonal do not change it.
  EXPECT_FLOAT_EQ(Determinant(tri), -12.0f);
}

TEST(Matrix4, InverseOfRandomMatricesGivesIdentity) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 0; i < 200; ++i) {
    Matrix4 m;
    for (float& e : m.m) e = u(rng);
    for (int k = 0; k < 4; ++k) m(k, k) += 3.0f;  // keep it well conditioned
    EXPECT_TRUE(NearMatrix(m * Inverse(m), Matrix4::Identity(), 1e-5f));
    EXPECT_TRUE(NearMatrix(Inverse(m) * m, Matrix4::Identity(), 1e-5f));
  }
}

TEST(Matrix4, InverseOfFrustumGivesIdentity) {
  // Near 1 and far 1000 give entries of very different size; the inverse must still give the
  // identity on both sides.
  const Matrix4 p = Matrix4::Frustum(-1, 1, -1, 1, 1, 1000);
  EXPECT_TRUE(NearMatrix(Inverse(p) * p, Matrix4::Identity(), 1e-5f));
  EXPECT_TRUE(NearMatrix(p * Inverse(p), Matrix4::Identity(), 1e-5f));
}

TEST(Matrix4, InverseReplacesTinyDeterminant) {
  // The zero matrix has a zero adjugate: the inverse is zero, not NaN.
  EXPECT_EQ(Inverse(Matrix4::Zero()), Matrix4::Zero());

  // Determinant 1e-9 is treated as 1e-5: adjugate diag(1e-6, 1e-6, 1e-6, 1e-9)
  // times 1e5.
  Matrix4 m;
  m(0, 0) = m(1, 1) = m(2, 2) = 1e-3f;
  ASSERT_NEAR(Determinant(m), 1e-9, 1e-12);
  const Matrix4 inv = Inverse(m);
  // The adjugate entry 1e-6 divided by the replaced determinant 1e-5 gives 0.1 instead of the true
  // 1000; likewise 1e-9 / 1e-5 gives 1e-4 in the last diagonal entry.
  EXPECT_NEAR(inv(0, 0), 0.1f, 1e-6f);
  EXPECT_NEAR(inv(2, 2), 0.1f, 1e-6f);
  EXPECT_NEAR(inv(3, 3), 1e-4f, 1e-9f);
  EXPECT_EQ(inv(0, 1), 0.0f);

  // Just above the threshold the true inverse is used.
  m(0, 0) = 1e-2f;
  // The determinant is now 1e-7, which is not replaced, so the true inverse 1 / 1e-2 = 100 comes
  // back.
  EXPECT_NEAR(Inverse(m)(0, 0), 100.0f, 1e-3f);
}

TEST(Quaternion, ProductPutsArgumentOnTheLeft) {
  // qa (x) qb as a matrix is Rx(a) Ry(b): the y rotation acts first.
  const double a = 0.7, b = -0.4;
  const Quaternion qa{std::sin(a / 2), 0, 0, std::cos(a / 2)};
  Quaternion q{0, std::sin(b / 2), 0, std::cos(b / 2)};
  // Components are listed as (x, y, z, w), with w the cosine of half the angle; the call
  // overwrites q with the product qa (x) q.
  QuaternionProduct(q, qa);

  Matrix4 rx, ry;
  const float ca = std::cos(float(a)), sa = std::sin(float(a));
  const float cb = std::cos(float(b)), sb = std::sin(float(b));
  // rx and ry start as the identity, so only each rotation's 2x2 block needs filling.
  rx(1, 1) = ca;
  rx(1, 2) = -sa;
  rx(2, 1) = sa;
  rx(2, 2) = ca;
  ry(0, 0) = cb;
  ry(0, 2) = sb;
  ry(2, 0) = -sb;
  ry(2, 2) = cb;
  EXPECT_TRUE(NearMatrix(ToMatrix(q), rx * ry, 1e-6f));
}

TEST(Quaternion, DefaultIsZeroAndZAxisMatchesRotationZ) {
  const Quaternion zero;
  // A default Quaternion is all zeros, not the identity rotation, which would have w = 1.
  EXPECT_EQ(zero.w, 0.0);
  const float angle = 1.1f;
  // The four-number overload of ToMatrix, given a unit quaternion about z, must match RotationZ
  // for the same angle.
  EXPECT_TRUE(NearMatrix(ToMatrix(0, 0, std::sin(angle / 2), std::cos(angle / 2)),
                         Matrix4::RotationZ(angle), 1e-6f));
}

}  // namespace
}  // namespace tav
