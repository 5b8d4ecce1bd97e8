/*
 * Checks the tables, distance matrices and settings given to the engine, and turns them into the
 * short labels and numbered options that the core works with. Names must be present and unique
 * before labels are cut from them, and the labels must exist before endpoints are matched to rows,
 * because names and labels are read by the same index. Large inputs are scanned on several
 * threads, yet the fault reported does not depend on how many. Failures come back as a Status
 * whose message tells which name, cell or setting is at fault.
 */
#include "engine/engine_input.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ordination/worker_threads.h"
#include "platform/processors.h"
#include "report/result_report.h"

namespace bcpolar {
namespace {

// The limits count bytes, not characters: in UTF-8 a letter such as é takes two.
constexpr size_t kLabelBytes = 8;
constexpr size_t kTitleBytes = 80;
constexpr size_t kVersionBytes = 20;
constexpr int32_t kMaxAxes = 99;

// Without the cast, bytes from 0x80 up, which UTF-8 uses, could be negative and be taken for
// control characters.
bool HasControlCharacter(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a
// UTF-8 character boundary.
std::string CutAtCharacter(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so the end moves back: "abcdefgé" has 9 bytes, byte 8 is the second half of é, and
  // the result is "abcdefg".
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// A text of nothing but blanks becomes empty, which the callers have to handle.
std::string TrimTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Pads the field with blanks and writes no terminating null; text longer than N would be cut at
// byte N.
template <size_t N>
void FillText(std::array<char, N>* field, const std::string& text) {
  field->fill(' ');
  std::memcpy(field->data(), text.data(), text.size() < N ? text.size() : N);
}

// The first cell of a precomputed matrix that fails its checks, in row
// order, and the first check it fails.
struct BadCell {
  enum Kind { kNone, kNaN, kInfinite, kNegative, kDiagonal, kAsymmetric };
  Kind kind = kNone;
  // UINT64_MAX means none found. It is larger than any real index, so the first bad cell always
  // replaces it.
  uint64_t index = UINT64_MAX;  // i * n + j
};

// The order of the tests decides what is reported: NaN is not finite either, so it has to be
// tested before the infinite values.
BadCell::Kind CellCheck(const float* values, size_t n, size_t i, size_t j) {
  const float value = values[i * n + j];
  if (std::isnan(value)) return BadCell::kNaN;
  if (!std::isfinite(value)) return BadCell::kInfinite;
  if (value < 0.0f) return BadCell::kNegative;
  if (i == j && value != 0.0f) return BadCell::kDiagonal;
  // Only cells below the diagonal are compared with their mirror, so each pair is tested once. A
  // NaN or infinite mirror does not count as asymmetric: both comparisons come out false, and that
  // cell is reported at its own, earlier place.
  if (j < i) {
    const double a = value;
    const double b = values[j * n + i];
    // The tolerance is relative to the larger value: around 2.0 a difference of 0.000001 passes
    // and one of 0.00001 fails. Two zeros pass, but zero against any other value fails.
    if (std::fabs(a - b) > 1e-6 * std::fmax(std::fabs(a), std::fabs(b))) return BadCell::kAsymmetric;
  }
  return BadCell::kNone;
}

// Rows in blocks of kCheckRows, each block on one thread and in tiles of
// kCheckRows columns, so that the mirror cells a tile reads lie in a few
// rows. The first bad cell of the first block that has one is the first of
// the matrix, whatever the threads.
constexpr size_t kCheckRows = 64;

// Searches the blocks in parallel and returns the bad cell with the lowest index, or kNone when
// there is none.
BadCell FirstBadCell(const float* values, size_t n, int32_t threads) {
  // Rounded up, so that a last partial block counts: 130 rows give (130 + 63) / 64 = 3 blocks.
  const size_t blocks = (n + kCheckRows - 1) / kCheckRows;
  std::vector<BadCell> found(blocks);
  // Starts one past the last block, meaning none found. Relaxed order is enough because the value
  // only lets work be skipped; the cells themselves are read after ParallelFor.
  std::atomic<size_t> firstBadBlock{blocks};
  ParallelFor(blocks, threads, [&](size_t block) {
    // A bad cell in an earlier block already decides.
    if (firstBadBlock.load(std::memory_order_relaxed) < block) return;
    const size_t begin = block * kCheckRows, end = std::min(begin + kCheckRows, n);
    BadCell first;
    for (size_t tile = 0; tile < n; tile += kCheckRows) {
      const size_t tileEnd = std::min(tile + kCheckRows, n);
      for (size_t i = begin; i < end; ++i) {
        // Cells past the bad one found so far cannot come first.
        if (i * n + tile >= first.index) break;
        for (size_t j = tile; j < tileEnd; ++j) {
          const BadCell::Kind kind = CellCheck(values, n, i, j);
          if (kind != BadCell::kNone) {
            // A later tile can hold a bad cell in an earlier row. With n = 200, a fault at (5, 10)
            // has index 1010; the next tile may find one at (2, 70) with index 470, which replaces
            // it.
            if (i * n + j < first.index) first = BadCell{kind, i * n + j};
            // The rest of this row in the tile has higher indexes and cannot come first.
            break;
          }
        }
      }
    }
    found[block] = first;
    if (first.kind != BadCell::kNone) {
      size_t seen = firstBadBlock.load(std::memory_order_relaxed);
      // Lowers firstBadBlock to this block unless an earlier one is already there. A failed
      // exchange loads the current value into seen, so the condition is tested afresh; the weak
      // form may also fail for no reason, and the loop retries it.
      while (block < seen &&
             !firstBadBlock.compare_exchange_weak(seen, block, std::memory_order_relaxed)) {
      }
    }
  });
  // Read in block order, not in the order the threads finished. A skipped block holds kNone, but
  // the earlier bad block that caused the skip is met first.
  for (const BadCell& cell : found)
    if (cell.kind != BadCell::kNone) return cell;
  return BadCell{};
}

}  // namespace

// Reports the first fault in list order, with positions counted from 1. The argument what is the
// word used in the messages, such as "row".
Status CheckNames(const std::vector<std::string>& names, const char* what) {
  // The set holds views of the caller's strings, which stay in place during the check, so no name
  // is copied.
  std::unordered_set<std::string_view> seen;
  seen.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    auto where = [&] { return std::string(what) + " " + std::to_string(i + 1); };
    if (name.empty()) return Status::InvalidInput("the name of " + where() + " is empty");
    if (HasControlCharacter(name))
      return Status::InvalidInput("the name of " + where() + " holds a control character");
    if (!seen.insert(name).second)
      return Status::InvalidInput("the " + std::string(what) + " name " + Quoted(name) +
                                  " occurs twice; names must be unique");
  }
  return Status::OK();
}

// Makes one label per name, in the same order. Labels that were given are checked and taken over;
// otherwise each is cut from its name and numbered where cuts collide. After a failure *labels may
// be partly filled.
Status MakeLabels(const std::vector<std::string>& names, const std::vector<std::string>& given,
                  const char* what, std::vector<std::string>* labels) {
  labels->clear();
  if (!given.empty()) {
    if (given.size() != names.size())
      return Status::InvalidInput(std::to_string(given.size()) + " " + what + " labels for " +
                                  std::to_string(names.size()) + " " + what + "s");
    // The labels stay in place (the room is taken first), so that the set
    // holds views of them.
    labels->reserve(given.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(given.size());
    for (size_t i = 0; i < given.size(); ++i) {
      // Trimmed before the checks, so trailing blanks do not count towards the 8 bytes, and "A"
      // and "A " are duplicates.
      const std::string label = TrimTrailingBlanks(given[i]);
      if (label.empty() || label.size() > kLabelBytes || HasControlCharacter(label))
        return Status::InvalidInput("the label " + Quoted(given[i]) + " of " + what + " " +
                                    std::to_string(i + 1) +
                                    " must be 1 to 8 bytes without control characters");
      labels->push_back(label);
      // The view has to be of the stored string: label itself is gone at the end of this pass.
      if (!seen.insert(labels->back()).second)
        return Status::InvalidInput("the " + std::string(what) + " label " + Quoted(label) +
                                    " occurs twice; labels must be unique");
    }
    return Status::OK();
  }
  // First every name's own cut, so that a later name's cut is never taken
  // over by a number given to an earlier one.
  std::vector<std::string> cuts;
  cuts.reserve(names.size());
  for (const std::string& name : names) {
    // Trimmed after the cut, because the cut can end on a blank: "Quercus robur" gives "Quercus "
    // and then "Quercus".
    std::string cut = TrimTrailingBlanks(CutAtCharacter(name, kLabelBytes));
    // A name that begins with eight blanks leaves nothing, and a label must not be empty.
    cuts.push_back(cut.empty() ? std::string("?") : cut);
  }
  std::unordered_map<std::string, size_t> count;
  for (const std::string& cut : cuts) ++count[cut];
  std::unordered_set<std::string> taken(cuts.begin(), cuts.end());
  std::unordered_set<std::string> firstSeen;
  for (const std::string& cut : cuts) {
    // A cut that occurs once, or is met for the first time, is used as it is. Only its repeats are
    // numbered.
    if (count[cut] == 1 || firstSeen.insert(cut).second) {
      labels->push_back(cut);
      continue;
    }
    // The cut is shortened to make room for the digits. A second "Quercus" becomes "Quercus2", a
    // second "Plantago" becomes "Plantag2", and with number 10 it would be "Planta10".
    for (size_t number = 2;; ++number) {
      const std::string digits = std::to_string(number);
      std::string label = TrimTrailingBlanks(CutAtCharacter(cut, kLabelBytes - digits.size())) + digits;
      // The insertion fails when the label is already in use, and the next number is tried.
      if (taken.insert(label).second) {
        labels->push_back(label);
        break;
      }
    }
  }
  return Status::OK();
}

// Checks the settings one by one and returns the first fault.
Status MakeRunOptions(const Settings& settings, RunOptions* options) {
  // Built in a local and moved to *options at the end, so that a failed check leaves *options as
  // it was.
  RunOptions built;
  const int32_t measure = static_cast<int32_t>(settings.distance);
  // An enum can be cast from any integer, so the number itself is checked.
  if (measure < 1 || measure > 8)
    return Status::InvalidInput("unknown distance measure " + std::to_string(measure));
  auto geometry = [](Geometry g) { return static_cast<int32_t>(g); };
  for (Geometry g : {settings.minimize, settings.projection, settings.residuals})
    if (geometry(g) < 1 || geometry(g) > 2)
      return Status::InvalidInput("unknown geometry " + std::to_string(geometry(g)));
  if (settings.axes < 1 || settings.axes > kMaxAxes)
    return Status::InvalidInput("invalid number of axes " + std::to_string(settings.axes) +
                                "; valid: 1 to 99");
  if (settings.residualMatrixAxis < 0 || settings.residualMatrixAxis > settings.axes)
    return Status::InvalidInput("invalid residual matrix axis " +
                                std::to_string(settings.residualMatrixAxis) +
                                "; valid: 0 (none) to the number of axes");
  int32_t method = static_cast<int32_t>(settings.endpoints);
  if (method < 1 || method > 4)
    return Status::InvalidInput("unknown endpoint method " + std::to_string(method));
  // Giving pairs of ends selects the subjective method, whatever settings.endpoints says. An
  // unknown method number has been refused by then all the same.
  if (!settings.ends.empty()) method = static_cast<int32_t>(EndpointMethod::kSubjective);
  const bool subjective = method == static_cast<int32_t>(EndpointMethod::kSubjective);
  if (subjective && settings.ends.empty())
    return Status::InvalidInput("subjective endpoints need at least one pair of row names");
  // Fewer pairs than axes are accepted: with 3 axes and 1 pair, SubjectiveAxes becomes 1 and the
  // later method is passed on with it.
  if (settings.ends.size() > static_cast<size_t>(settings.axes))
    return Status::InvalidInput(std::to_string(settings.ends.size()) +
                                " pairs of endpoints for " + std::to_string(settings.axes) +
                                " axes; give no more pairs than axes");
  // Checked even when the endpoints are not subjective, although 0 is then stored in its place.
  const int32_t later = static_cast<int32_t>(settings.laterEndpoints);
  if (later < 1 || later > 3)
    return Status::InvalidInput("invalid method after the subjective endpoints " +
                                std::to_string(later) + "; valid: original, variance "
                                "regression, minimum deviation");
  if (settings.title.size() > kTitleBytes || HasControlCharacter(settings.title))
    return Status::InvalidInput("the title must be at most 80 bytes without control characters");
  if (settings.versionText.size() > kVersionBytes || HasControlCharacter(settings.versionText))
    return Status::InvalidInput("the version text must be at most 20 bytes");

  FillText(&built.VersionText, settings.versionText);
  FillText(&built.Title, settings.title);
  built.DistanceMeasure = measure;
  built.EndpointMethod = method;
  built.ProjectionGeometry = geometry(settings.projection);
  built.ResidualGeometry = geometry(settings.residuals);
  built.NumberOfAxes = settings.axes;
  built.ResidualMatrixAxis = settings.residualMatrixAxis;
  // The yes-or-no options are stored as 2 for yes and 1 for no.
  built.WriteDistanceMatrix = settings.printDistances ? 2 : 1;
  built.DistanceMinimized = geometry(settings.minimize);
  built.SubjectiveAxes = subjective ? static_cast<int32_t>(settings.ends.size()) : 0;
  built.LaterEndpointMethod = subjective ? later : 0;
  built.ColumnScores = settings.columnScores ? 2 : 1;
  *options = std::move(built);
  return Status::OK();
}

// Puts two labels per pair into *ends, in the order given: pair p, counted from 0, lies at 2p and
// 2p + 1. Requires one label for each name, since a name found at i is answered with labels[i].
Status ResolveEnds(const Settings& settings, const std::vector<std::string>& names,
                   const std::vector<std::string>& labels, std::vector<Name8>* ends) {
  ends->clear();
  // All names are searched before any label, so a text that is one row's name and another row's
  // label picks the row with that name. Names must match exactly; for labels, trailing blanks are
  // ignored.
  auto find = [&](const std::string& wanted, Name8* label) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == wanted) {
        *label = MakeName(labels[i]);
        return true;
      }
    }
    const std::string trimmed = TrimTrailingBlanks(wanted);
    for (size_t i = 0; i < labels.size(); ++i) {
      if (labels[i] == trimmed) {
        *label = MakeName(labels[i]);
        return true;
      }
    }
    return false;
  };
  for (const auto& [first, second] : settings.ends) {
    for (const std::string* name : {&first, &second}) {
      Name8 label;
      if (!find(*name, &label))
        return Status::InvalidInput("the endpoint " + Quoted(*name) +
                                    " is not the name or the label of a row");
      ends->push_back(label);
    }
  }
  return Status::OK();
}

// Checks the shape first, since the scan finds a value's row and column from it, and then the
// values and the names together.
Status CheckTable(const Table& table, size_t maxRows, int32_t threads) {
  const size_t rows = table.rowCount();
  const size_t columns = table.columnCount();
  if (rows < 2 || columns < 1)
    return Status::InvalidInput("a table needs at least 2 rows and 1 column; this one has " +
                                std::to_string(rows) + " x " + std::to_string(columns));
  if (rows > maxRows)
    return Status::InvalidInput(std::to_string(rows) + " rows; at most " +
                                std::to_string(maxRows) + " are allowed");
  if (columns > static_cast<size_t>(INT32_MAX) / 2)
    return Status::InvalidInput(std::to_string(columns) + " columns are too many");
  if (table.values.size() != rows * columns)
    return Status::InvalidInput(std::to_string(table.values.size()) + " values for " +
                                std::to_string(rows) + " rows by " + std::to_string(columns) +
                                " columns (" + std::to_string(rows * columns) + " expected)");
  // A value is finite unless its exponent bits are all ones: the bits are
  // scanned in blocks without a branch, and only a block holding such a
  // value is searched for the first. The names are checked at the same
  // time: the row names and the column names are the first two tasks, the
  // blocks of values the others, and the faults are taken in the order of
  // a check on one thread (the values, the kinds, the row names, the column
  // names).
  constexpr uint32_t kExponent = 0x7F800000u;
  constexpr size_t kBlock = 4096;
  constexpr size_t kBlocksPerTask = 64;  // 1 MB of values
  const float* const values = table.values.data();
  // Both counts are rounded up: 10000 values make 3 blocks and 1 task.
  const size_t blocks = (table.values.size() + kBlock - 1) / kBlock;
  const size_t scanTasks = (blocks + kBlocksPerTask - 1) / kBlocksPerTask;
  Status rowNames, columnNames;
  std::vector<Status> scanned(scanTasks);
  // Each task stops at its first bad value and writes only its own entry of scanned.
  auto scan = [&](size_t task) {
    const size_t end = std::min(blocks, (task + 1) * kBlocksPerTask);
    for (size_t block = task * kBlocksPerTask; block < end; ++block) {
      const size_t from = block * kBlock;
      const size_t to = std::min(table.values.size(), from + kBlock);
      // The flags are gathered with OR instead of leaving the loop early, which lets the compiler
      // vectorize it.
      uint32_t infinite = 0;
      for (size_t k = from; k < to; ++k) {
        uint32_t bits;
        // memcpy reads the bits of the float without breaking the aliasing rules.
        std::memcpy(&bits, values + k, sizeof bits);
        infinite |= static_cast<uint32_t>((bits & kExponent) == kExponent);
      }
      if (infinite == 0) continue;
      for (size_t k = from; k < to; ++k) {
        if (!std::isfinite(values[k])) {
          // The values are stored row by row: with 5 columns, k = 17 lies in row 17 / 5 = 3 and
          // column 17 % 5 = 2, both counted from 0.
          scanned[task] = Status::InvalidInput("the value of row " + Quoted(table.rowNames[k / columns]) +
                                               ", column " + Quoted(table.columnNames[k % columns]) +
                                               " is not a finite number");
          return;
        }
      }
    }
  };
  // Each thread takes a few tasks; a small table is checked on this one.
  const int32_t available = threads > 0 ? threads : AvailableProcessorCount();
  // About one thread for three tasks, and six at most. Ten million values make 39 scan tasks, and
  // (39 + 4) / 3 = 14 is held to 6; a single scan task gives (1 + 4) / 3 = 1.
  const int32_t used = static_cast<int32_t>(std::min<size_t>(
      static_cast<size_t>(std::max(available, 1)), std::min<size_t>(6, (scanTasks + 2 + 2) / 3)));
  ParallelFor(scanTasks + 2, used, [&](size_t task) {
    if (task == 0) rowNames = CheckNames(table.rowNames, "row");
    else if (task == 1) columnNames = CheckNames(table.columnNames, "column");
    else scan(task - 2);
  });
  // Read in task order, so the first bad value of the table is reported whichever thread found one
  // first.
  for (const Status& status : scanned)
    if (!status.ok()) return status;
  // An empty kind name is accepted; only its length and its characters are tested.
  for (const std::string* kind : {&table.rowKind, &table.columnKind})
    if (kind->size() > kLabelBytes || HasControlCharacter(*kind))
      return Status::InvalidInput("the kind name " + Quoted(*kind) +
                                  " must be at most 8 bytes without control characters");
  if (!rowNames.ok()) return rowNames;
  return columnNames;
}

// The sizes are checked before the cells, because FirstBadCell reads n * n values without looking
// at the length.
Status CheckDistanceInput(const DistanceInput& input, int32_t threads) {
  const size_t n = input.names.size();
  if (n < 2) return Status::InvalidInput("a distance matrix needs at least 2 rows");
  if (n > kMaxEngineRows)
    return Status::InvalidInput(std::to_string(n) + " rows; at most " +
                                std::to_string(kMaxEngineRows) + " are allowed");
  if (input.values.size() != n * n)
    return Status::InvalidInput("the distance matrix is not square: " +
                                std::to_string(input.values.size()) + " values for " +
                                std::to_string(n) + " names (" + std::to_string(n * n) +
                                " expected)");
  if (input.rowKind.size() > kLabelBytes || HasControlCharacter(input.rowKind))
    return Status::InvalidInput("the kind name " + Quoted(input.rowKind) +
                                " must be at most 8 bytes without control characters");
  Status status = CheckNames(input.names, "row");
  if (!status.ok()) return status;
  auto cell = [&](size_t i, size_t j) {
    return "row " + std::to_string(i + 1) + " (" + Quoted(input.names[i]) + "), column " +
           std::to_string(j + 1) + " (" + Quoted(input.names[j]) + ")";
  };
  // Below a million cells the check takes less than a thread costs.
  if (n * n < (size_t{1} << 20)) threads = 1;
  else if (threads <= 0) threads = AvailableProcessorCount();
  const BadCell bad = FirstBadCell(input.values.data(), n, threads);
  if (bad.kind == BadCell::kNone) return Status::OK();
  // Turns the index back into a cell: with n = 200, index 470 is row 2, column 70. The message
  // adds 1 to both.
  const size_t i = bad.index / n, j = bad.index % n;
  switch (bad.kind) {
    case BadCell::kNaN:
      return Status::InvalidInput("the distance at " + cell(i, j) + " is NaN");
    case BadCell::kInfinite:
      return Status::InvalidInput("the distance at " + cell(i, j) + " is infinite");
    case BadCell::kNegative:
      return Status::InvalidInput("the distance at " + cell(i, j) + " is negative");
    case BadCell::kDiagonal:
      return Status::InvalidInput("the diagonal distance at " + cell(i, j) + " is not 0");
    // Only kAsymmetric gets here, as kNone has already returned. Both cells are named because
    // either may be the wrong one.
    default:
      return Status::InvalidInput("the distance matrix is not symmetric at " + cell(i, j) +
                                  " and " + cell(j, i));
  }
}

// Keeps the order of the labels, so that entry i still belongs to row or column i.
std::vector<Name8> ToNames(const std::vector<std::string>& labels) {
  std::vector<Name8> names;
  names.reserve(labels.size());
  for (const std::string& label : labels) names.push_back(MakeName(label));
  return names;
}

// The system clock is read only when no time was given; a given time is copied field by field as
// it stands.
ClockTime ToClockTime(const std::optional<ReportTime>& time) {
  if (!time) return ReadSystemClock();
  ClockTime clock;
  clock.year = time->year;
  clock.month = time->month;
  clock.day = time->day;
  clock.hour = time->hour;
  clock.minute = time->minute;
  return clock;
}

}  // namespace bcpolar
