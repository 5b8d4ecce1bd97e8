// Ellipses (as vegan's ordiellipse draws them) and convex hulls around
// groups of points.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "bcpolar/interpret.h"

namespace bcpolar {

Status GroupEllipse(const std::vector<float>& x, const std::vector<float>& y, EllipseKind kind,
                    int32_t outlinePoints, Ellipse* ellipse) {
  *ellipse = Ellipse();
  if (x.size() != y.size())
    return Status::InvalidInput("the group has " + std::to_string(x.size()) + " x and " +
                                std::to_string(y.size()) + " y values");
  if (outlinePoints < 8) return Status::InvalidInput("an ellipse outline needs at least 8 points");
  if (kind != EllipseKind::kStandardDeviation && kind != EllipseKind::kStandardError &&
      kind != EllipseKind::kConfidence95)
    return Status::InvalidInput("unknown kind of ellipse");
  const size_t n = x.size();
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
      return Status::InvalidInput("point " + std::to_string(i + 1) + " of the group is not finite");
  // With at least two points the divisor n - 1 below cannot be 0.
  if (n < 2)
    return Status::InvalidInput("a group of " + std::to_string(n) +
                                " point has no spread to draw an ellipse of");
  double mx = 0, my = 0;
  for (size_t i = 0; i < n; ++i) mx += x[i], my += y[i];
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxx = 0, sxy = 0, syy = 0;
  for (size_t i = 0; i < n; ++i) {
    double dx = x[i] - mx, dy = y[i] - my;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  // n - 1 gives the covariance of the points; dividing by n as well gives that of their mean, used
  // for the standard error and the confidence ellipse. Five points are divided by 4 or by 20.
  double divisor = static_cast<double>(n - 1);
  if (kind != EllipseKind::kStandardDeviation) divisor *= static_cast<double>(n);
  ellipse->center = {mx, my};
  ellipse->covXX = sxx / divisor;
  ellipse->covXY = sxy / divisor;
  ellipse->covYY = syy / divisor;
  // For a bivariate normal the chance of lying within radius r is 1 - exp(-r^2/2); setting it to
  // 0.95 gives r = sqrt(-2 ln 0.05), about 2.448.
  ellipse->scale = kind == EllipseKind::kConfidence95 ? std::sqrt(-2 * std::log(0.05)) : 1.0;

  // The symmetric square root's factor: the eigenvectors scaled by the
  // square roots of their eigenvalues map the unit circle onto the ellipse.
  double a = ellipse->covXX, b = ellipse->covXY, c = ellipse->covYY;
  // The eigenvalues of [a b; b c] are half + radius and half - radius. With a = c = 2 and b = 1
  // they are 3 and 1, and the long axis lies at 45 degrees.
  double half = (a + c) / 2, radius = std::hypot((a - c) / 2, b);
  // For points on a line the smaller eigenvalue is 0 and rounding can push it below; clamping
  // keeps the square root from giving NaN, and the ellipse collapses to a segment.
  double large = half + radius, small = std::max(0.0, half - radius);
  double angle = 0.5 * std::atan2(2 * b, a - c);
  // (ux, uy) is the long axis and (-uy, ux) the short one, perpendicular to it.
  double ux = std::cos(angle), uy = std::sin(angle);
  double r1 = std::sqrt(std::max(0.0, large)) * ellipse->scale;
  double r2 = std::sqrt(small) * ellipse->scale;
  // The last step wraps to angle 0 through the remainder, so the outline closes on exactly its
  // first point: 8 outline points store 9 entries.
  for (int32_t k = 0; k <= outlinePoints; ++k) {
    double theta = 2 * std::numbers::pi * (k % outlinePoints) / outlinePoints;
    double p = r1 * std::cos(theta), q = r2 * std::sin(theta);
    ellipse->outline.push_back({mx + p * ux - q * uy, my + p * uy + q * ux});
  }
  return Status::OK();
}

// Non-finite points and the surplus of a longer vector are skipped. Fewer than three distinct
// points come back as they are, sorted. Otherwise the hull runs counterclockwise from the lowest
// point, leftmost on ties, without repeating it at the end.
std::vector<Point2> ConvexHull(const std::vector<float>& x, const std::vector<float>& y) {
  std::vector<Point2> points;
  for (size_t i = 0; i < std::min(x.size(), y.size()); ++i)
    if (std::isfinite(x[i]) && std::isfinite(y[i])) points.push_back({x[i], y[i]});
  auto less = [](const Point2& p, const Point2& q) { return p.y < q.y || (p.y == q.y && p.x < q.x); };
  // Besides ordering the sweep, sorting puts equal points side by side, which unique needs.
  std::sort(points.begin(), points.end(), less);
  points.erase(std::unique(points.begin(), points.end(),
                           [](const Point2& p, const Point2& q) { return p.x == q.x && p.y == q.y; }),
               points.end());
  if (points.size() < 3) return points;
  auto cross = [](const Point2& o, const Point2& a, const Point2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  // Andrew's monotone chain, sweeping in y: the right chain up, then the
  // left chain down, keeping only left turns.
  std::vector<Point2> hull(2 * points.size());
  size_t k = 0;
  // A cross product of 0 also pops, so points along an edge are dropped: for (0,0), (1,0), (2,0),
  // (1,1) the arrival of (2,0) removes (1,0).
  for (size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // The topmost point already ends the first chain, so the way down starts at the one before it.
  // The bound k + 1 keeps that topmost point and the first chain from being popped.
  for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // The way down ends on the starting point again; that copy is cut off.
  hull.resize(k - 1);
  return hull;
}

}  // namespace bcpolar
