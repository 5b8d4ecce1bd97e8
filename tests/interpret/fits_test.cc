#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "bcpolar/interpret.h"

namespace bcpolar {
namespace {

// Ten rows on three axes, a numeric variable and a factor; the expected
// values are vegan's envfit(X[, 1:2], data.frame(v, f)).
const AxisScores kScores = {
    {0.1f, 0.5f, -0.3f, 0.8f, -0.9f, 0.2f, 0.4f, -0.6f, 0.0f, 0.7f},
    {0.3f, -0.2f, 0.6f, 0.1f, -0.4f, -0.8f, 0.5f, 0.2f, -0.1f, 0.9f},
    {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}};
const std::vector<float> kVariable = {3.1f, 2.2f, 5.6f, 1.0f, 4.4f, 2.9f, 6.1f, 3.3f, 2.0f, 5.0f};
const std::vector<std::string> kFactor = {"A", "B", "A", "C", "B", "C", "A", "B", "C", "A"};

TEST(CorrelationTest, PearsonAndKendallTauBWithTiesAsR) {
  // cor(x, y) and cor(x, y, method = "kendall") in R.
  std::vector<float> x = {1, 2, 2, 3, 4, 4, 4, 5}, y = {2, 1, 3, 3, 5, 4, 4, 6};
  EXPECT_NEAR(PearsonR(x, y), 0.886796350347864, 1e-12);
  EXPECT_NEAR(KendallTauB(x, y), 0.840672807476708, 1e-12);
  // Reversed order gives the opposite sign; non-finite pairs are dropped.
  std::vector<float> reversed(y.rbegin(), y.rend());
  std::vector<float> xr(x.rbegin(), x.rend());
  for (float& v : xr) v = -v;
  EXPECT_NEAR(KendallTauB(xr, reversed), -0.840672807476708, 1e-12);
  x.push_back(NAN), y.push_back(100);
  EXPECT_NEAR(KendallTauB(x, y), 0.840672807476708, 1e-12);
  // No variance, or too few pairs: NaN.
  EXPECT_TRUE(std::isnan(PearsonR({1, 1, 1}, {1, 2, 3})));
  EXPECT_TRUE(std::isnan(KendallTauB({1, 1, 1}, {1, 2, 3})));
  EXPECT_TRUE(std::isnan(KendallTauB({1}, {2})));
  // Against the plain O(n^2) count on a larger tied sample.
  std::vector<float> a, b;
  uint32_t seed = 7;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245u + 12345u;
    a.push_back(static_cast<float>(seed >> 16 & 7));
    seed = seed * 1103515245u + 12345u;
    b.push_back(static_cast<float>(seed >> 16 & 15) + a.back());
  }
  double concordant = 0, tiesA = 0, tiesB = 0, all = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = i + 1; j < a.size(); ++j) {
      double s = (a[i] - a[j]) * (b[i] - b[j]);
      concordant += s > 0 ? 1 : s < 0 ? -1 : 0;
      tiesA += a[i] == a[j];
      tiesB += b[i] == b[j];
      ++all;
    }
  EXPECT_NEAR(KendallTauB(a, b), concordant / std::sqrt((all - tiesA) * (all - tiesB)), 1e-12);
  AxisCorrelations c = CorrelateWithAxes(kVariable, kScores);
  ASSERT_EQ(c.pearson.size(), 3u);
  EXPECT_FLOAT_EQ(c.pearson[2], static_cast<float>(PearsonR(kVariable, kScores[2])));
}

TEST(VectorFitTest, MatchesVegansVectorfit) {
  PermutationSettings none{0, 1};
  VectorFit fit;
  ASSERT_TRUE(FitVector(kScores, {0, 1}, kVariable, none, &fit).ok());
  EXPECT_NEAR(fit.r2, 0.434139318291187, 1e-6);
  ASSERT_EQ(fit.direction.size(), 2u);
  EXPECT_NEAR(fit.direction[0], -0.511566667985569, 1e-6);
  EXPECT_NEAR(fit.direction[1], 0.859243588399787, 1e-6);
  EXPECT_TRUE(std::isnan(fit.p));
  // A variable that is exactly an axis: r2 1, direction along it, and no
  // permutation reaches it.
  std::vector<float> along(kScores[1].begin(), kScores[1].end());
  for (float& v : along) v = 3 * v + 1;
  ASSERT_TRUE(FitVector(kScores, {0, 1}, along, {999, 5}, &fit).ok());
  EXPECT_NEAR(fit.r2, 1, 1e-6);
  EXPECT_NEAR(fit.direction[1], 1, 1e-6);
  EXPECT_FLOAT_EQ(fit.p, 1.0f / 1000);
  // No variance: r2 0, p 1.
  ASSERT_TRUE(FitVector(kScores, {0, 1}, std::vector<float>(10, 2.0f), {99, 1}, &fit).ok());
  EXPECT_EQ(fit.r2, 0);
  EXPECT_EQ(fit.p, 1);
}

TEST(VectorFitTest, PermutationPIsSeededAndReproducible) {
  VectorFit a, b, c;
  ASSERT_TRUE(FitVector(kScores, {0, 1}, kVariable, {999, 42}, &a).ok());
  ASSERT_TRUE(FitVector(kScores, {0, 1}, kVariable, {999, 42}, &b).ok());
  ASSERT_TRUE(FitVector(kScores, {0, 1}, kVariable, {999, 43}, &c).ok());
  EXPECT_EQ(a.p, b.p);
  // r2 0.43 on 10 rows in 2 axes: an F test gives p about 0.14; the
  // permutation p must be near it, whatever the seed.
  EXPECT_GT(a.p, 0.07);
  EXPECT_LT(a.p, 0.25);
  EXPECT_NEAR(a.p, c.p, 0.05);
  // Permutations are permutations, and a new seed gives new ones.
  auto drawn = DrawPermutations(10, {999, 42}, 3);
  for (const auto& order : drawn) EXPECT_EQ(std::set<int32_t>(order.begin(), order.end()).size(), 10u);
  EXPECT_NE(drawn[0], drawn[1]);
  EXPECT_NE(drawn[0], DrawPermutations(10, {999, 43}, 1)[0]);
}

TEST(FactorFitTest, MatchesVegansFactorfit) {
  FactorFit fit;
  ASSERT_TRUE(FitFactor(kScores, {0, 1}, kFactor, {0, 1}, &fit).ok());
  EXPECT_EQ(fit.levels, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(fit.counts, (std::vector<int32_t>{4, 3, 3}));
  EXPECT_NEAR(fit.r2, 0.446091999472782, 1e-6);
  ASSERT_EQ(fit.centroids[0].size(), 3u);  // every axis, not only the fitted ones
  EXPECT_NEAR(fit.centroids[0][0], 0.225, 1e-6);
  EXPECT_NEAR(fit.centroids[0][1], 0.575, 1e-6);
  EXPECT_NEAR(fit.centroids[2][1], -0.266666666666667, 1e-6);
  EXPECT_NEAR(fit.centroids[1][2], (0.2 + 0.5 + 0.8) / 3, 1e-6);
  ASSERT_TRUE(FitFactor(kScores, {0, 1}, kFactor, {999, 3}, &fit).ok());
  EXPECT_GT(fit.p, 0.05);
  EXPECT_LT(fit.p, 0.5);
}

TEST(FitTest, RefusesWhatCannotBeFitted) {
  VectorFit vector;
  FactorFit factor;
  struct Case {
    const char* what;
    Status status;
    const char* says;
  };
  AxisScores flat = {kScores[0], std::vector<float>(10, 1.0f)};
  AxisScores collinear = {kScores[0], kScores[0]};
  std::vector<float> withNan = kVariable;
  withNan[3] = NAN;
  std::vector<std::string> withEmpty = kFactor;
  withEmpty[2] = "";
  const Case cases[] = {
      {"short variable", FitVector(kScores, {0, 1}, {1, 2, 3}, {}, &vector), "3 values for 10 rows"},
      {"NaN value", FitVector(kScores, {0, 1}, withNan, {}, &vector), "value 4"},
      {"axis out of range", FitVector(kScores, {0, 5}, kVariable, {}, &vector), "axis 6"},
      {"no axis", FitVector(kScores, {}, kVariable, {}, &vector), "no axis"},
      {"constant axis", FitVector(flat, {0, 1}, kVariable, {}, &vector), "collinear"},
      {"collinear axes", FitVector(collinear, {0, 1}, kVariable, {}, &vector), "collinear"},
      {"negative permutations", FitVector(kScores, {0, 1}, kVariable, {-1, 1}, &vector), "permutations"},
      {"one level", FitFactor(kScores, {0, 1}, std::vector<std::string>(10, "x"), {}, &factor), "single level"},
      {"empty level", FitFactor(kScores, {0, 1}, withEmpty, {}, &factor), "value 3"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.status.ok()) << c.what;
    EXPECT_NE(c.status.message().find(c.says), std::string::npos) << c.what << ": " << c.status.message();
  }
}

TEST(AxisDistancesTest, CumulativeAndIncrementalR2) {
  // Points on a line in axis 1 with distances exactly their separations:
  // axis 1 alone fits perfectly and axis 2 (constant) adds nothing.
  AxisScores scores = {{0, 1, 3, 6}, {5, 5, 5, 5}};
  std::vector<float> distances(16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) distances[i * 4 + j] = std::fabs(scores[0][i] - scores[0][j]);
  std::vector<AxisDistanceFit> fits;
  ASSERT_TRUE(FitAxisDistances(scores, distances, &fits).ok());
  ASSERT_EQ(fits.size(), 2u);
  EXPECT_NEAR(fits[0].cumulativeR2, 1, 1e-6);
  EXPECT_NEAR(fits[1].cumulativeR2, 1, 1e-6);
  EXPECT_NEAR(fits[1].incrementR2, 0, 1e-6);
  // A square whose distances are its sides and diagonals: one axis gets
  // part of it, two axes all of it.
  AxisScores square = {{0, 1, 0, 1}, {0, 0, 1, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      distances[i * 4 + j] = std::hypot(square[0][i] - square[0][j], square[1][i] - square[1][j]);
  ASSERT_TRUE(FitAxisDistances(square, distances, &fits).ok());
  EXPECT_LT(fits[0].cumulativeR2, 0.9);
  EXPECT_NEAR(fits[1].cumulativeR2, 1, 1e-6);
  EXPECT_NEAR(fits[0].incrementR2 + fits[1].incrementR2, 1, 1e-6);
  EXPECT_FALSE(FitAxisDistances(square, std::vector<float>(9), &fits).ok());
  distances[5] = NAN;
  distances[14] = INFINITY;
  Status status = FitAxisDistances(square, distances, &fits);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find("distance 2,2 is not finite"), std::string::npos) << status.message();
}

TEST(GroupOutlineTest, EllipsesOfAKnownCovariance) {
  // (+-2, 0) and (0, +-1): centre 0, covariance diag(8/3, 2/3).
  std::vector<float> x = {2, -2, 0, 0}, y = {0, 0, 1, -1};
  Ellipse sd, se, ci;
  ASSERT_TRUE(GroupEllipse(x, y, EllipseKind::kStandardDeviation, 100, &sd).ok());
  ASSERT_TRUE(GroupEllipse(x, y, EllipseKind::kStandardError, 100, &se).ok());
  ASSERT_TRUE(GroupEllipse(x, y, EllipseKind::kConfidence95, 100, &ci).ok());
  EXPECT_NEAR(sd.covXX, 8.0 / 3, 1e-12);
  EXPECT_NEAR(sd.covYY, 2.0 / 3, 1e-12);
  EXPECT_NEAR(se.covXX, 2.0 / 3, 1e-12);  // vegan: ordiellipse(kind = "se")$cov
  EXPECT_NEAR(se.covYY, 1.0 / 6, 1e-12);
  EXPECT_NEAR(ci.scale, 2.447747, 1e-6);  // sqrt(qchisq(0.95, 2))
  ASSERT_EQ(sd.outline.size(), 101u);
  // Every outline point satisfies (p - c)' S^-1 (p - c) = scale^2, and the
  // semi-axes are the square roots of the variances.
  double widest = 0;
  for (const Point2& p : ci.outline) {
    double q = p.x * p.x / ci.covXX + p.y * p.y / ci.covYY;
    EXPECT_NEAR(q, ci.scale * ci.scale, 1e-9);
    widest = std::max(widest, std::fabs(p.x));
  }
  EXPECT_NEAR(widest, std::sqrt(2.0 / 3) * 2.447747, 1e-5);
  // A tilted covariance: points along y = x stretch the ellipse on the diagonal.
  Ellipse tilted;
  ASSERT_TRUE(GroupEllipse({0, 1, 2, 3, 1}, {0, 1, 2, 3, 2}, EllipseKind::kStandardDeviation, 64, &tilted).ok());
  for (const Point2& p : tilted.outline) {
    double dx = p.x - tilted.center.x, dy = p.y - tilted.center.y;
    double det = tilted.covXX * tilted.covYY - tilted.covXY * tilted.covXY;
    double q = (tilted.covYY * dx * dx - 2 * tilted.covXY * dx * dy + tilted.covXX * dy * dy) / det;
    EXPECT_NEAR(q, 1, 1e-9);
  }
  // One member: refused; two: a flat ellipse on their line, one standard
  // deviation (half their distance times sqrt 2) either side of the middle.
  EXPECT_FALSE(GroupEllipse({1}, {1}, EllipseKind::kStandardDeviation, 100, &sd).ok());
  ASSERT_TRUE(GroupEllipse({0, 2}, {0, 2}, EllipseKind::kStandardDeviation, 100, &sd).ok());
  EXPECT_NEAR(sd.outline[0].x - sd.outline[50].x, 2 * std::sqrt(2.0), 1e-9);
  for (const Point2& p : sd.outline) EXPECT_NEAR(p.x, p.y, 1e-9);
}

TEST(GroupOutlineTest, ConvexHull) {
  std::vector<float> x = {0, 2, 2, 0, 1, 1, 2, NAN}, y = {0, 0, 2, 2, 1, 0, 1, 5};
  std::vector<Point2> hull = ConvexHull(x, y);
  ASSERT_EQ(hull.size(), 4u);  // inner and collinear points dropped
  EXPECT_EQ(hull[0].x, 0);
  EXPECT_EQ(hull[0].y, 0);
  EXPECT_EQ(hull[1].x, 2);  // counter-clockwise
  EXPECT_EQ(hull[1].y, 0);
  EXPECT_EQ(hull[2].y, 2);
  EXPECT_EQ(ConvexHull({1, 1}, {1, 1}).size(), 1u);
}

}  // namespace
}  // namespace bcpolar
