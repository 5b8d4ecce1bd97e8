// Reading an ordination through other variables: correlations of variables
// with the axes, fitted environmental vectors and factors with permutation
// tests, how well the axes keep the original distances, and the outlines
// (ellipses, convex hulls) drawn around groups of points.
//
// Every function takes the scores as the engine gives them (one vector of
// row scores per axis, AxisResult::rowScores) and evaluates its formulas in
// double from the float operands; the statistics are rounded to float when
// stored, as the engine's own results are. Standard library only, so that
// every front (command line, R, Python, the HTML report) reuses it and gets
// the same floats.
//
// The fits follow vegan's envfit (vectorfit and factorfit) on the same
// scores with unit weights, and the ellipses its ordiellipse, so that users
// can compare the numbers.
//
//   std::vector<std::vector<float>> scores = {axis1, axis2, axis3};
//   bcpolar::PermutationSettings permutations;  // 999, seed 1
//   bcpolar::VectorFit fit;
//   bcpolar::Status s = bcpolar::FitVector(scores, {0, 1}, a1, permutations, &fit);
//   // fit.direction: the direction cosines in axes 1 and 2; fit.r2, fit.p
#ifndef BCPOLAR_INTERPRET_H_
#define BCPOLAR_INTERPRET_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bcpolar/status.h"

namespace bcpolar {

// Scores of the rows on the axes: scores[a][i] is row i on axis a + 1.
using AxisScores = std::vector<std::vector<float>>;

// How the long computations below run: on how many threads, and how the
// caller stops them. The results never depend on the threads.
struct InterpretControl {
  int32_t threads = 0;  // 0: the CPUs the process may use
  // Polled every few milliseconds of work, from any of the threads (so it
  // must be safe to call from several at once); true stops the computation,
  // which then returns Status::Cancelled() with its outputs cleared. May be
  // empty.
  std::function<bool()> stop;
};

// ---- Correlations ---------------------------------------------------------

// Pearson's r of x and y over the pairs where both are finite; NaN when
// fewer than two such pairs remain or either side has no variance.
double PearsonR(const std::vector<float>& x, const std::vector<float>& y);

// Kendall's tau-b of x and y over the pairs where both are finite (the
// coefficient R's cor(method = "kendall") gives, ties counted on both
// sides); NaN as for PearsonR. O(n log n), so tables of thousands of rows
// are cheap.
double KendallTauB(const std::vector<float>& x, const std::vector<float>& y);

// Pearson r and Kendall tau of one variable with each axis, as floats.
struct AxisCorrelations {
  std::vector<float> pearson;  // one per axis
  std::vector<float> kendall;  // one per axis
};
AxisCorrelations CorrelateWithAxes(const std::vector<float>& variable, const AxisScores& scores);

// CorrelateWithAxes of every column of `values` (rows x columns,
// row-major; scores of `rows` rows), the same floats, one entry per column
// in order. The columns are shared among control.threads; the axes are
// sorted once for all of them, so a table of thousands of columns costs
// little more than reading it. Refused (InvalidInput) when the sizes do not
// agree.
Status CorrelateColumnsWithAxes(const std::vector<float>& values, size_t rows, size_t columns,
                                const AxisScores& scores, const InterpretControl& control,
                                std::vector<AxisCorrelations>* correlations);

// ---- Permutation tests ----------------------------------------------------

// How the permutation p-values are drawn. The generator is xoshiro256**
// seeded through SplitMix64 from `seed`; each permutation is a
// Fisher-Yates shuffle (from the last position down, each draw uniform by
// rejection of the biased remainder) applied to the previous permutation,
// starting from the identity. Every variable is tested against the same
// sequence of permutations, so its p-value does not depend on which other
// variables are fitted with it, and the same seed gives the same p-values
// on every machine and front.
struct PermutationSettings {
  int32_t permutations = 999;  // 0: no test (p is NaN); at most 1,000,000
  uint64_t seed = 1;
};

// The first `count` permutations of 0..n-1 that the tests use, one vector
// each (for fronts that want to show or check them).
std::vector<std::vector<int32_t>> DrawPermutations(size_t n, const PermutationSettings& settings,
                                                   size_t count);

// ---- Environmental vectors ------------------------------------------------

// A numeric variable fitted as a direction in the space of some axes: the
// least-squares regression of the centred variable on the centred scores.
struct VectorFit {
  std::vector<float> direction;  // unit vector of the regression coefficients, one per fitted axis; NaN when r2 is 0
  float r2 = 0;                  // squared correlation of the fitted and the observed values
  float p = 0;                   // (count of permuted r2 >= r2 - 1.5e-8, plus 1) / (permutations + 1); NaN without a test
};

// Fits `variable` (one value per row) on the axes listed in `fitAxes`
// (indices into `scores`, usually the two plotted). Refused: a variable
// whose length is not the row count, a value that is not finite, an axis
// index out of range, no axis, fewer than fitAxes.size() + 1 rows, and axes
// whose scores are collinear (or constant). A variable without variance
// fits with r2 = 0 and p = 1, as vegan reports it.
Status FitVector(const AxisScores& scores, const std::vector<int32_t>& fitAxes,
                 const std::vector<float>& variable, const PermutationSettings& permutations,
                 VectorFit* fit);
// The same, stopped by control.stop (polled between permutations; one
// thread).
Status FitVector(const AxisScores& scores, const std::vector<int32_t>& fitAxes,
                 const std::vector<float>& variable, const PermutationSettings& permutations,
                 const InterpretControl& control, VectorFit* fit);

// ---- Environmental factors ------------------------------------------------

// A factor (one level name per row): the centroid of each level and how
// much of the scatter in the fitted axes the levels account for.
struct FactorFit {
  std::vector<std::string> levels;            // sorted by their bytes, as R sorts ASCII levels
  std::vector<int32_t> counts;                // rows per level
  std::vector<std::vector<float>> centroids;  // centroids[l][a]: mean of level l on axis a + 1 (every axis of `scores`)
  float r2 = 0;                               // 1 - within-level / total sum of squares in the fitted axes
  float p = 0;                                // as VectorFit::p
};

// Fits `values` (one per row; no value may be empty) as a factor. The r2
// and the test use the axes in `fitAxes`; the centroids are given on every
// axis. Refused as FitVector, and a factor of one level (r2 would be 0 by
// construction, nothing to test). Points that all coincide give r2 = 0.
Status FitFactor(const AxisScores& scores, const std::vector<int32_t>& fitAxes,
                 const std::vector<std::string>& values, const PermutationSettings& permutations,
                 FactorFit* fit);
// The same, stopped by control.stop (polled between permutations).
Status FitFactor(const AxisScores& scores, const std::vector<int32_t>& fitAxes,
                 const std::vector<std::string>& values, const PermutationSettings& permutations,
                 const InterpretControl& control, FactorFit* fit);

// ---- Axis statistics ------------------------------------------------------

// How well the ordination space keeps the original distances: r2 of the
// Euclidean distances among the rows in the space of axes 1..k with the
// original distances, over all pairs of rows.
struct AxisDistanceFit {
  float cumulativeR2 = 0;  // axes 1..k
  float incrementR2 = 0;   // what axis k adds: cumulative(k) - cumulative(k - 1)
};

// One entry per axis of `scores`. `distances` is the n x n matrix the
// ordination started from (Result::distances), row-major. Refused when its
// size is not n x n, fewer than 3 rows, or a distance is not finite. A
// constant set of distances or of ordination distances gives NaN. Each sum
// over the pairs has the rows as its blocks: row i's terms (j > i) in four
// interleaved lanes (the term of j in lane (j - i - 1) mod 4, each lane in
// order of j), the lanes added as (l0 + l1) + (l2 + l3), the rows' sums
// added in row order. The rows are shared among control.threads; the
// floats do not depend on them.
Status FitAxisDistances(const AxisScores& scores, const std::vector<float>& distances,
                        std::vector<AxisDistanceFit>* fits, const InterpretControl& control = {});

// The same from the distances above the diagonal alone: `upper` holds
// d(i, j) for every i < j, row by row (row i's n - 1 - i distances from
// j = i + 1 on), `count` = n (n - 1) / 2 of them, as
// Result::upperDistances keeps them. The same floats as FitAxisDistances
// on the symmetric square of these distances, and the same refusals (the
// first distance that is not finite named by its row and column).
Status FitAxisUpperDistances(const AxisScores& scores, const float* upper, size_t count,
                             std::vector<AxisDistanceFit>* fits, const InterpretControl& control = {});

// ---- Outlines of groups ---------------------------------------------------

struct Point2 {
  double x = 0, y = 0;
};

// The ellipses of vegan's ordiellipse, from the group's centroid and its
// covariance matrix (divisor n - 1): kStandardDeviation scales it by 1
// (kind = "sd"), kStandardError takes the covariance divided by n
// (kind = "se"), and kConfidence95 is the standard error ellipse scaled by
// sqrt(qchisq(0.95, 2)) = sqrt(-2 ln 0.05) (kind = "se", conf = 0.95), the
// 95 % confidence region of the centroid.
enum class EllipseKind : int32_t { kStandardDeviation = 1, kStandardError = 2, kConfidence95 = 3 };

struct Ellipse {
  Point2 center;
  double covXX = 0, covXY = 0, covYY = 0;  // the covariance the ellipse is drawn from (already divided by n for the standard error)
  double scale = 1;                        // the radius multiplier
  std::vector<Point2> outline;             // a closed polygon: first point repeated last
};

// The ellipse of the points (x[i], y[i]) with `outlinePoints` segments
// (at least 8). Refused when the lengths differ, a value is not finite, or
// there are fewer than two points (one member has no spread to draw). Two
// points, or points on a line, give a flat ellipse (a segment).
Status GroupEllipse(const std::vector<float>& x, const std::vector<float>& y, EllipseKind kind,
                    int32_t outlinePoints, Ellipse* ellipse);

// The convex hull of the points, counter-clockwise in a y-up frame, from
// the lowest-leftmost point, without repeating it and without collinear
// points; fewer than three distinct points give those points. Points that
// are not finite are left out.
std::vector<Point2> ConvexHull(const std::vector<float>& x, const std::vector<float>& y);

}  // namespace bcpolar

#endif  // BCPOLAR_INTERPRET_H_
