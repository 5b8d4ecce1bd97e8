#include "plot_labels.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "platform/kept_threads.h"
#include "platform/processors.h"

namespace bcpolar::host {

namespace {

// Advance widths of the printable ASCII characters, space to tilde, in
// units of 1/2048 em, of the sans serif face named first by the plot.
constexpr uint16_t kAsciiAdvance[95] = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,
    651,  690,  1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,
    1716, 1716, 1716, 1087, 2048, 1401, 1405, 1430, 1577, 1294, 1178, 1587, 1540, 604,
    604,  1343, 1141, 1767, 1532, 1612, 1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025,
    1403, 1251, 1403, 799,  690,  799,  1716, 1024, 1024, 1255, 1300, 1126, 1300, 1260,
    721,  1300, 1298, 569,  569,  1186, 569,  1995, 1298, 1253, 1300, 1300, 842,  1067,
    803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716};
constexpr double kReplacementAdvance = 1087;  // '?', shown for bytes that are not text
constexpr double kOtherAdvance = 1400;        // accented letters and other scripts
constexpr double kWideAdvance = 2048;         // ideographs and other full-width signs

// Advance of the character starting at text[*i], in 1/2048 em; moves *i
// past it. Bytes that do not start a valid UTF-8 sequence count as '?',
// the way the plot shows them.
double NextAdvance(const std::string& text, size_t* i) {
  unsigned char lead = static_cast<unsigned char>(text[*i]);
  if (lead < 0x80) {
    ++*i;
    return lead >= 0x20 && lead < 0x7F ? kAsciiAdvance[lead - 0x20] : kReplacementAdvance;
  }
  size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  bool valid = length > 0 && *i + length <= text.size();
  for (size_t k = 1; valid && k < length; ++k)
    valid = (static_cast<unsigned char>(text[*i + k]) & 0xC0) == 0x80;
  if (!valid) {
    ++*i;
    return kReplacementAdvance;
  }
  uint32_t code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t k = 1; k < length; ++k) code = code << 6 | (text[*i + k] & 0x3F);
  *i += length;
  return code >= 0x2E80 ? kWideAdvance : kOtherAdvance;
}

bool Overlaps(const Box& a, const Box& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

double OverlapArea(const Box& a, const Box& b) {
  double w = std::min(a.right, b.right) - std::max(a.left, b.left);
  double h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

Box Inflated(const Box& box, double by) {
  return {box.left - by, box.top - by, box.right + by, box.bottom + by};
}

bool Inside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

struct Segment {
  double x1, y1, x2, y2;
};

Box Bounds(const Segment& s) {
  return {std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2), std::max(s.y1, s.y2)};
}

// Whether the segment passes through the inside of the box (clipping the
// segment's parameter range against each side in turn).
bool Crosses(const Segment& s, const Box& box) {
  double low = 0, high = 1;
  double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {s.x1 - box.left, box.right - s.x1, s.y1 - box.top, box.bottom - s.y1};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] <= 0) return false;
      continue;
    }
    double t = q[k] / p[k];
    if (p[k] < 0)
      low = std::max(low, t);
    else
      high = std::min(high, t);
    if (low >= high) return false;
  }
  return true;
}

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Whether two segments cross at a point inside both.
bool Crosses(const Segment& a, const Segment& b) {
  double rx = a.x2 - a.x1, ry = a.y2 - a.y1, sx = b.x2 - b.x1, sy = b.y2 - b.y1;
  double denominator = Cross(rx, ry, sx, sy);
  if (denominator == 0) return false;  // parallel leaders do not cross
  double t = Cross(b.x1 - a.x1, b.y1 - a.y1, sx, sy) / denominator;
  double u = Cross(b.x1 - a.x1, b.y1 - a.y1, rx, ry) / denominator;
  return t > 0 && t < 1 && u > 0 && u < 1;
}

// What has been drawn so far, bucketed on a grid over the frame so that a
// query looks only at its neighbourhood.
class Obstacles {
 public:
  enum Kind : uint8_t { kMark, kName, kLeader };

  Obstacles(const Box& area, double cell) : area_(area), cell_(cell) {
    auto count = [&](double extent) {
      double n = std::floor(extent / cell) + 1;
      return n > 1 ? static_cast<int>(std::min(n, 512.0)) : 1;
    };
    columns_ = count(area.right - area.left);
    rows_ = count(area.bottom - area.top);
    cells_.resize(static_cast<size_t>(columns_) * static_cast<size_t>(rows_));
  }

  // Adds a mark's or a name's box; `owner` is the index of the mark.
  void AddBox(const Box& box, Kind kind, int owner) {
    if (kind == kMark) markBoxes_.push_back(box);
    Add(box, kind, -1, owner);
  }
  void AddLeader(const Segment& segment, int owner) {
    segments_.push_back(segment);
    Add(Bounds(segment), kLeader, static_cast<int>(segments_.size() - 1), owner);
  }

  // Once every mark is added, before the queries: which squares of a grid
  // over the area lie wholly inside some mark's box, so that Meets answers
  // at once for a box that holds one of them (in a crowd, most boxes).
  void CoverMarks() {
    const double width = std::floor((area_.right - area_.left) / kSquare);
    const double height = std::floor((area_.bottom - area_.top) / kSquare);
    if (!(width >= 1 && height >= 1 && width * height <= 16e6)) return;
    coverWidth_ = static_cast<int>(width), coverHeight_ = static_cast<int>(height);
    const size_t stride = static_cast<size_t>(coverWidth_) + 1;
    // Each mark's squares (a few) set, then summed.
    std::vector<uint8_t> inside(static_cast<size_t>(coverWidth_) * static_cast<size_t>(coverHeight_), 0);
    for (const Box& box : markBoxes_) {
      int i0, i1, j0, j1;
      if (!SquaresInside(box, &i0, &i1, &j0, &j1)) continue;
      for (int j = j0; j < j1; ++j)
        std::fill_n(&inside[static_cast<size_t>(j) * static_cast<size_t>(coverWidth_) + static_cast<size_t>(i0)],
                    i1 - i0, uint8_t{1});
    }
    // The number of covered squares above and left of each corner.
    covered_.assign(stride * (static_cast<size_t>(coverHeight_) + 1), 0);
    const size_t columns = static_cast<size_t>(coverWidth_);
    for (size_t j = 0; j < static_cast<size_t>(coverHeight_); ++j) {
      int32_t row = 0;  // covered squares of row j up to square i
      for (size_t i = 0; i < columns; ++i) {
        row += inside[j * columns + i];
        covered_[(j + 1) * stride + i + 1] = covered_[j * stride + i + 1] + row;
      }
    }
  }

  // Whether `box` meets anything, or with `namesOnly` any name or leader.
  bool Meets(const Box& box, bool namesOnly) const {
    if (!namesOnly && HoldsCoveredSquare(box)) return true;
    return Visit(box, [&](const Entry& item) {
      if (namesOnly && item.kind == kMark) return false;
      return item.kind == kLeader ? Crosses(segments_[static_cast<size_t>(item.segment)], box)
                                  : Overlaps(item.bounds, box);
    });
  }

  // Whether `segment` meets anything (or any name or leader) that does not
  // belong to mark `owner`.
  bool Meets(const Segment& segment, int owner, bool namesOnly) const {
    return Visit(Bounds(segment), [&](const Entry& item) {
      if (item.owner == owner || (namesOnly && item.kind == kMark)) return false;
      return item.kind == kLeader
                 ? Crosses(segments_[static_cast<size_t>(item.segment)], segment)
                 : Crosses(segment, item.bounds);
    });
  }

  // Whether `segment` passes through a mark's box, shrunk by `margin`,
  // that does not belong to mark `owner` (a segment a hair away from it
  // then passes through the box itself).
  bool CrossesMark(const Segment& segment, int owner, double margin) const {
    return Visit(Bounds(segment), [&](const Entry& item) {
      return item.owner != owner && item.kind == kMark && Crosses(segment, Inflated(item.bounds, -margin));
    });
  }

  // How much of `box` is covered, a crossing leader counting as a small
  // area; with `marksOnly` by marks alone.
  double CoveredArea(const Box& box, bool marksOnly) const {
    if (marksOnly) return MarkArea(box);
    double area = 0;
    Visit(box, [&](const Entry& item) {
      if (item.kind == kLeader)
        area += !marksOnly && Crosses(segments_[static_cast<size_t>(item.segment)], box) ? 4 : 0;
      else if (item.kind == kMark || !marksOnly)
        area += OverlapArea(item.bounds, box);
      return false;
    });
    return area;
  }

 private:
  // The squares wholly inside `box`, a hair inside it so that no rounding
  // puts a square's edge outside: columns [*i0, *i1) and rows [*j0, *j1)
  // of the grid. False when there are none.
  bool SquaresInside(const Box& box, int* i0, int* i1, int* j0, int* j1) const {
    if (!(std::isfinite(box.left) && std::isfinite(box.right) && std::isfinite(box.top) &&
          std::isfinite(box.bottom)))
      return false;
    auto clamp = [](double at, int count) { return static_cast<int>(std::clamp(at, 0.0, static_cast<double>(count))); };
    *i0 = clamp(std::ceil((box.left - area_.left + kSquareHair) / kSquare), coverWidth_);
    *i1 = clamp(std::floor((box.right - area_.left - kSquareHair) / kSquare), coverWidth_);
    *j0 = clamp(std::ceil((box.top - area_.top + kSquareHair) / kSquare), coverHeight_);
    *j1 = clamp(std::floor((box.bottom - area_.top - kSquareHair) / kSquare), coverHeight_);
    return *i0 < *i1 && *j0 < *j1;
  }

  // Whether a square wholly inside `box` lies wholly inside a mark's box:
  // then the two boxes overlap.
  bool HoldsCoveredSquare(const Box& box) const {
    int i0, i1, j0, j1;
    if (covered_.empty() || !SquaresInside(box, &i0, &i1, &j0, &j1)) return false;
    const size_t stride = static_cast<size_t>(coverWidth_) + 1;
    return covered_[j1 * stride + i1] - covered_[j0 * stride + i1] - covered_[j1 * stride + i0] +
               covered_[j0 * stride + i0] > 0;
  }

  // The side of the squares: a mark's box, at least 5 wide, always holds
  // one. A hair far more than the rounding of any length in the plot.
  static constexpr double kSquare = 2;
  static constexpr double kSquareHair = 1e-6;

  // An item as a cell holds it, copied into every cell under its bounds so
  // that a query reads its cells' entries in sequence. The first cell of
  // the item's range tells a query spanning several of them to take the
  // item once only, in the cell where a row-by-row walk meets it first.
  struct Entry {
    Box bounds;
    int owner;
    int segment;  // index into segments_ for a leader, else -1
    uint16_t firstColumn, firstRow;
    Kind kind;
  };

  void CellRange(const Box& box, int* c0, int* c1, int* r0, int* r1) const {
    // Written so that a coordinate that is not a number lands in cell 0.
    auto index = [](double at, int count) {
      double i = std::floor(at);
      return i > 0 ? static_cast<int>(std::min(i, static_cast<double>(count - 1))) : 0;
    };
    auto column = [&](double x) { return index((x - area_.left) / cell_, columns_); };
    auto row = [&](double y) { return index((y - area_.top) / cell_, rows_); };
    *c0 = column(box.left), *c1 = column(box.right), *r0 = row(box.top), *r1 = row(box.bottom);
  }

  void Add(const Box& bounds, Kind kind, int segment, int owner) {
    int c0, c1, r0, r1;
    CellRange(bounds, &c0, &c1, &r0, &r1);
    const Entry entry{bounds, owner, segment, static_cast<uint16_t>(c0), static_cast<uint16_t>(r0),
                      kind};
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) cells_[static_cast<size_t>(r * columns_ + c)].push_back(entry);
  }

  // CoveredArea by marks alone, summed in the order Visit takes the items.
  // Every entry under `box` adds its share, 0 for names, leaders, repeats
  // of an item and marks clear of the box: adding 0 leaves the sum as it
  // was, and a branch per entry would cost more than the sum itself in a
  // crowded plot.
  double MarkArea(const Box& box) const {
    int c0, c1, r0, r1;
    CellRange(box, &c0, &c1, &r0, &r1);
    double area = 0;
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c)
        for (const Entry& item : cells_[static_cast<size_t>(r * columns_ + c)]) {
          const bool counts = (item.kind == kMark) &
                              (std::max<int>(item.firstRow, r0) == r) &
                              (std::max<int>(item.firstColumn, c0) == c);
          const double w = std::min(item.bounds.right, box.right) -
                           std::max(item.bounds.left, box.left);
          const double h = std::min(item.bounds.bottom, box.bottom) -
                           std::max(item.bounds.top, box.top);
          // The product, or +0.0 through a mask, which keeps the compiler
          // from branching.
          const double product = w * h;
          uint64_t bits;
          std::memcpy(&bits, &product, sizeof bits);
          bits &= uint64_t{0} - static_cast<uint64_t>(counts & (w > 0) & (h > 0));
          double share;
          std::memcpy(&share, &bits, sizeof share);
          area += share;
        }
    return area;
  }

  // Calls `hit` once for each item in the cells under `box`, in the order
  // of the cells row by row and within a cell in the order added, until it
  // returns true; returns whether it did.
  template <typename Hit>
  bool Visit(const Box& box, Hit hit) const {
    int c0, c1, r0, r1;
    CellRange(box, &c0, &c1, &r0, &r1);
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c)
        for (const Entry& item : cells_[static_cast<size_t>(r * columns_ + c)]) {
          if (std::max<int>(item.firstRow, r0) != r || std::max<int>(item.firstColumn, c0) != c)
            continue;
          if (hit(item)) return true;
        }
    return false;
  }

  Box area_;
  double cell_;
  int columns_ = 1, rows_ = 1;
  std::vector<std::vector<Entry>> cells_;
  std::vector<Segment> segments_;
  std::vector<Box> markBoxes_;
  int coverWidth_ = 0, coverHeight_ = 0;
  std::vector<int32_t> covered_;  // (coverWidth_ + 1) x (coverHeight_ + 1) sums, from CoverMarks
};

// Space kept between a name and anything else, and between a mark and its
// name when the name sits right beside it.
constexpr double kClearance = 1.0;
constexpr double kGap = 2.0;
// Farther rings of places, each this many name heights out, joined to
// their mark by a leader; kept few so that leaders stay short. A name that
// must be shown looks farther before it settles for covering something.
constexpr int kRings = 5;
constexpr int kRingsOfNamesShown = 7;
constexpr double kRingStep = 0.9;
// Far more than the rounding of any length in the plot, far less than a
// pixel.
constexpr double kHair = 1e-6;

// The box of a name in direction `direction` (0 right, 1 left, 2 above,
// 3 below, then upper right, lower right, upper left, lower left) at
// distance `distance` from the mark's centre.
Box Candidate(const LabelledMark& mark, int direction, double distance) {
  static constexpr int kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
  static constexpr int kDy[8] = {0, 0, -1, 1, -1, 1, -1, 1};
  int dx = kDx[direction], dy = kDy[direction];
  // Diagonal places touch the mark's bounding square at a corner.
  double off = dx != 0 && dy != 0 ? mark.radius + (distance - mark.radius) * 0.71 : distance;
  double cx = mark.x + dx * (off + mark.width / 2);
  double cy = mark.y + dy * (off + mark.height / 2);
  return {cx - mark.width / 2, cy - mark.height / 2, cx + mark.width / 2, cy + mark.height / 2};
}

// The line from the edge of the mark to the nearest point of its name.
Segment Leader(const LabelledMark& mark, const Box& box) {
  double tx = std::clamp(mark.x, box.left, box.right);
  double ty = std::clamp(mark.y, box.top, box.bottom);
  double dx = tx - mark.x, dy = ty - mark.y;
  double length = std::hypot(dx, dy);
  if (!(length > 0)) return {mark.x, mark.y, mark.x, mark.y};
  double start = (mark.radius + kClearance) / length;
  return {mark.x + dx * start, mark.y + dy * start, tx - dx / length, ty - dy / length};
}

// The square around a mark that names keep clear of.
Box MarkBox(const LabelledMark& mark) {
  return Inflated({mark.x, mark.y, mark.x, mark.y}, mark.radius);
}

}  // namespace

double EstimatedTextWidth(const std::string& text, double fontSize, bool italic) {
  double units = 0;
  for (size_t i = 0; i < text.size();) units += NextAdvance(text, &i);
  return units / 2048 * fontSize + (italic ? 0.1 * fontSize : 0);
}

std::vector<PlacedLabel> PlaceLabels(const std::vector<LabelledMark>& given, const Box& frame,
                                     bool mayDrop, const std::vector<Line>& lines, int threads,
                                     const std::function<bool()>& stop, const MeasureNames& measure) {
  std::vector<PlacedLabel> placed(given.size());
  const std::vector<LabelledMark>* markList = &given;
  std::vector<LabelledMark> measuredMarks;  // `given` with the names measured later
  auto drawable = [](const LabelledMark& mark) {
    return std::isfinite(mark.x) && std::isfinite(mark.y) && mark.radius >= 0 &&
           std::isfinite(mark.radius);
  };
  auto usable = [&](const LabelledMark& mark) {
    return drawable(mark) && mark.named && (mark.widthLater || (mark.width > 0 && std::isfinite(mark.width))) &&
           mark.height > 0 && std::isfinite(mark.height);
  };
  double tallest = 0;
  for (const LabelledMark& mark : given)
    if (usable(mark)) tallest = std::max(tallest, mark.height);
  Obstacles drawn(frame, std::clamp(2 * tallest, 16.0, 256.0));
  for (const Line& line : lines)
    if (std::isfinite(line.x1) && std::isfinite(line.y1) && std::isfinite(line.x2) && std::isfinite(line.y2))
      drawn.AddLeader({line.x1, line.y1, line.x2, line.y2}, -1);
  for (size_t k = 0; k < given.size(); ++k)
    if (drawable(given[k]))
      drawn.AddBox(Inflated(MarkBox(given[k]), kClearance), Obstacles::kMark, static_cast<int>(k));
  // A crowd of marks is looked up through the squares they cover.
  if (given.size() >= 256) drawn.CoverMarks();

  std::atomic<bool> stopped{false};
  auto stopNow = [&]() {
    if (!stopped.load(std::memory_order_relaxed) && stop && stop()) stopped.store(true);
    return stopped.load(std::memory_order_relaxed);
  };
  // Runs `work` for every block of kMarksPerBlock marks, the threads
  // taking blocks as they come for them (the crowded ones cost the most).
  constexpr size_t kMarksPerBlock = 128;
  const size_t blocks = (given.size() + kMarksPerBlock - 1) / kMarksPerBlock;
  auto onThreads = [&](const std::function<void(size_t begin, size_t end)>& work) {
    std::atomic<size_t> nextBlock{0};
    auto take = [&]() {
      for (size_t b = nextBlock++; b < blocks && !stopNow(); b = nextBlock++)
        work(b * kMarksPerBlock, std::min(given.size(), (b + 1) * kMarksPerBlock));
    };
    const size_t workers =
        std::min(static_cast<size_t>(threads > 0 ? threads : AvailableProcessorCount()), blocks / 2 + 1);
    // The process's kept threads: no thread is started for a drawing.
    RunOnKeptThreads(static_cast<int32_t>(workers), [&](int32_t) { take(); });
  };

  // The names measured later: only those that may find a place are. A
  // name with a place clear of the marks and lines has one at any
  // narrower width too, the place being a part of it (its height is the
  // same) and its leader the same line: so a name that finds none at the
  // least width it may have, and may be left out, is never placed. Those
  // places, and the marks their leaders may cross, are taken a hair
  // smaller, so that rounding cannot rule out a place the name has; lines
  // are not looked at.
  std::vector<size_t> later;
  for (size_t k = 0; k < given.size(); ++k)
    if (given[k].widthLater && usable(given[k])) later.push_back(k);
  if (!later.empty()) {
    std::vector<char> wanted(given.size(), 0);
    onThreads([&](size_t begin, size_t end) {
      for (size_t k = begin; k < end; ++k) {
        LabelledMark mark = given[k];
        if (!mark.widthLater || !usable(mark)) continue;
        bool may = mark.mustShow || !mayDrop;
        mark.width = mark.width > 0 && std::isfinite(mark.width) ? mark.width : 0;
        for (int ring = 0; ring < kRings && !may; ++ring) {
          double distance = mark.radius + kGap + ring * kRingStep * mark.height;
          for (int direction = 0; direction < 8 && !may; ++direction) {
            const Box narrowest = Candidate(mark, direction, distance);
            const Box box = Inflated(narrowest, -kHair);
            may = Inside(box, frame) && !drawn.Meets(Inflated(box, kClearance), false) &&
                  (ring == 0 || !drawn.CrossesMark(Leader(mark, narrowest), static_cast<int>(k), kHair));
          }
        }
        wanted[k] = may;
      }
    });
    if (stopped) return placed;
    measuredMarks = given;
    std::vector<size_t> asked;
    for (size_t k : later) {
      if (wanted[k]) asked.push_back(k);
      measuredMarks[k].widthLater = false;
      measuredMarks[k].named = measure && wanted[k];
    }
    if (measure && !asked.empty()) {
      const std::vector<std::pair<double, double>> sizes = measure(asked);
      bool asGiven = sizes.size() == asked.size();
      for (size_t i = 0; i < asked.size() && asGiven; ++i) {
        LabelledMark& mark = measuredMarks[asked[i]];
        mark.width = sizes[i].first, mark.height = sizes[i].second;
        asGiven = usable(mark) && mark.height == given[asked[i]].height;
      }
      if (!asGiven) {
        // A height was not as given: every name measured, and placed anew.
        measuredMarks = given;
        const std::vector<std::pair<double, double>> all = measure(later);
        for (size_t i = 0; i < later.size(); ++i) {
          LabelledMark& mark = measuredMarks[later[i]];
          mark.widthLater = false;
          mark.width = i < all.size() ? all[i].first : 0, mark.height = i < all.size() ? all[i].second : 0;
        }
        return PlaceLabels(measuredMarks, frame, mayDrop, lines, threads, stop);
      }
    }
    markList = &measuredMarks;
  }
  const std::vector<LabelledMark>& marks = *markList;

  // Crowdedness: how much of the reach of a name's places beside its mark
  // the marks cover.
  // Each mark's crowdedness is its own sum over the marks, and which of its
  // places the marks and lines already rule out depends on them alone
  // (names placed later only add to what is in the way): both are worked
  // out for every name before the names are placed, on the threads, each
  // taking small blocks of marks as it comes for them (the crowded ones
  // cost the most). Only the names that can be placed need their
  // crowdedness (the order of the others does not matter; unnamed marks
  // and names with no free place that may be left out are skipped, in a
  // crowded plot most of them).
  std::vector<double> crowd(marks.size());
  std::vector<uint64_t> clearOfFixed(marks.size(), 0);  // bit ring * 8 + direction
  static_assert(kRings * 8 <= 64, "a place per bit");
  onThreads([&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const LabelledMark& mark = marks[k];
      if (!usable(mark)) continue;
      if (!mark.mustShow) {
        uint64_t clear = 0;
        for (int ring = 0; ring < kRings; ++ring) {
          double distance = mark.radius + kGap + ring * kRingStep * mark.height;
          for (int direction = 0; direction < 8; ++direction) {
            Box box = Candidate(mark, direction, distance);
            if (Inside(box, frame) && !drawn.Meets(Inflated(box, kClearance), false) &&
                (ring == 0 || !drawn.Meets(Leader(mark, box), static_cast<int>(k), false)))
              clear |= uint64_t{1} << (ring * 8 + direction);
          }
        }
        clearOfFixed[k] = clear;
        // A name that may be left out and has no place clear of the marks
        // and lines never gets one: its place in the order is of no use.
        if (clear == 0 && mayDrop) continue;
      }
      double across = mark.radius + kGap + mark.width, up = mark.radius + kGap + mark.height;
      crowd[k] = drawn.CoveredArea({mark.x - across, mark.y - up, mark.x + across, mark.y + up}, true);
    }
  });
  if (stopped) return placed;
  std::vector<size_t> order(marks.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (marks[a].group != marks[b].group) return marks[a].group < marks[b].group;
    return crowd[a] > crowd[b];
  });

  // Puts name k at `box`, with a leader unless it sits beside its mark.
  auto put = [&](size_t k, const Box& box, bool leader) {
    PlacedLabel& label = placed[k];
    label.shown = true;
    label.box = box;
    if (leader) {
      Segment line = Leader(marks[k], box);
      label.leader = true;
      label.fromX = line.x1, label.fromY = line.y1, label.toX = line.x2, label.toY = line.y2;
      drawn.AddLeader(line, static_cast<int>(k));
    }
    drawn.AddBox(box, Obstacles::kName, static_cast<int>(k));
  };

  size_t tried = 0;
  for (size_t k : order) {
    if (++tried % 64 == 0 && stopNow()) break;
    const LabelledMark& mark = marks[k];
    if (!usable(mark)) continue;
    const int owner = static_cast<int>(k);
    // A free place: the first of the candidates clear of everything. A
    // name that must be shown may instead cover marks, never names: it
    // takes the candidate whose box covers the least of them, nearer
    // places winning ties.
    bool done = false;
    double leastCovered = INFINITY;
    Box softBox;
    int softRing = 0;
    const int rings = mark.mustShow ? kRingsOfNamesShown : kRings;
    // A name that need not be shown tries only the places the marks and
    // lines leave free, in the same order, now against the names too.
    for (uint64_t places = clearOfFixed[k]; places != 0 && !done; places &= places - 1) {
      const int bit = std::countr_zero(places), ring = bit / 8, direction = bit % 8;
      Box box = Candidate(mark, direction, mark.radius + kGap + ring * kRingStep * mark.height);
      if (!drawn.Meets(Inflated(box, kClearance), false) &&
          (ring == 0 || !drawn.Meets(Leader(mark, box), owner, false))) {
        put(k, box, ring > 0);
        done = true;
      }
    }
    for (int ring = 0; mark.mustShow && ring < rings && !done; ++ring) {
      double distance = mark.radius + kGap + ring * kRingStep * mark.height;
      for (int direction = 0; direction < 8 && !done; ++direction) {
        Box box = Candidate(mark, direction, distance);
        if (!Inside(box, frame)) continue;
        Box clear = Inflated(box, kClearance);
        if (!drawn.Meets(clear, false) &&
            (ring == 0 || !drawn.Meets(Leader(mark, box), owner, false))) {
          put(k, box, ring > 0);
          done = true;
        } else if (mark.mustShow && !drawn.Meets(clear, true) &&
                   (ring == 0 || !drawn.Meets(Leader(mark, box), owner, true))) {
          double covered = drawn.CoveredArea(clear, true) + ring * mark.height * mark.height;
          if (covered < leastCovered) leastCovered = covered, softBox = box, softRing = ring;
        }
      }
    }
    if (done) continue;
    if (std::isfinite(leastCovered)) {
      put(k, softBox, softRing > 0);
      continue;
    }
    if (mayDrop && !mark.mustShow) continue;
    // No place clear of names either: the place that is covered least, a
    // place outside the frame counting as fully covered and farther places
    // as a little covered, so that names pile up only where nothing else
    // is left.
    double best = INFINITY;
    Box bestBox;
    int bestRing = 0;
    for (int ring = 0; ring < rings; ++ring) {
      double distance = mark.radius + kGap + ring * kRingStep * mark.height;
      for (int direction = 0; direction < 8; ++direction) {
        Box box = Candidate(mark, direction, distance);
        double area = (box.right - box.left) * (box.bottom - box.top);
        double covered = drawn.CoveredArea(Inflated(box, kClearance), false) +
                         4 * (area - OverlapArea(box, frame)) + ring * 0.25 * area;
        if (covered < best) best = covered, bestBox = box, bestRing = ring;
      }
    }
    put(k, bestBox, bestRing > 0);
  }
  return placed;
}

std::vector<double> SpreadAlongLine(const std::vector<double>& positions, double spacing,
                                    double low, double high) {
  std::vector<double> result(positions.size(), NAN);
  std::vector<size_t> order;
  for (size_t k = 0; k < positions.size(); ++k)
    if (std::isfinite(positions[k])) order.push_back(k);
  if (order.empty() || !(spacing > 0) || !(high >= low)) return result;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return positions[a] < positions[b]; });
  auto at = [&](size_t k) { return std::clamp(positions[k], low, high); };

  // When not all fit, keep from left to right the names that need to move
  // at most a few places to clear the name before them.
  std::vector<size_t> kept;
  if (static_cast<double>(order.size() - 1) * spacing <= high - low) {
    kept = order;
  } else {
    double last = -INFINITY;
    for (size_t k : order) {
      double place = std::max(at(k), last + spacing);
      if (place - at(k) <= 3 * spacing && place <= high) kept.push_back(k), last = place;
    }
  }

  // Least squares placement with the spacing kept: with q_i = p_i - i s the
  // spacing constraint is q non-decreasing, solved by pooling adjacent
  // violators; the bounds then clamp q.
  std::vector<double> mean;
  std::vector<size_t> count;
  for (size_t i = 0; i < kept.size(); ++i) {
    mean.push_back(at(kept[i]) - static_cast<double>(i) * spacing);
    count.push_back(1);
    while (mean.size() > 1 && mean[mean.size() - 2] > mean.back()) {
      size_t n = count.back(), before = count[count.size() - 2];
      double pooled = (mean.back() * static_cast<double>(n) +
                       mean[mean.size() - 2] * static_cast<double>(before)) /
                      static_cast<double>(n + before);
      mean.pop_back(), count.pop_back();
      mean.back() = pooled, count.back() = n + before;
    }
  }
  double qHigh = high - static_cast<double>(kept.size() - 1) * spacing;
  size_t i = 0;
  for (size_t block = 0; block < mean.size(); ++block)
    for (size_t n = 0; n < count[block]; ++n, ++i)
      result[kept[i]] = std::clamp(mean[block], low, std::max(low, qHigh)) +
                        static_cast<double>(i) * spacing;
  return result;
}

}  // namespace bcpolar::host
