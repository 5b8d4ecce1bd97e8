#include "figure_text.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <string_view>
#include <tuple>

#include "figure_library.h"
#include "ordination_plot.h"
#include "platform/kept_threads.h"
#include "platform/processors.h"

namespace bcpolar::host {

namespace {

// A layout engine of the figure library (none when the library cannot be
// loaded, which BuildFigure refuses before anything is measured). Its
// objects are not shared between threads, so each thread that measures
// has its own.
struct Measurer {
  std::mutex mutex;
  const FigureLibrary* library = LoadedFigureLibrary(nullptr);
  void* engine = library != nullptr ? library->newLayoutEngine() : nullptr;
};

// Where a line's box lies, in layout units from the top of the layout.
struct LineSpan {
  int top = 0, bottom = 0, baseline = 0;
  int inkWidth = 0;
};

using TextKey = std::tuple<std::string, double, bool, bool>;
using StyleKey = std::tuple<double, bool, bool>;

// What the letters of printable ASCII (0x20 to 0x7E) are in one style.
struct AsciiLetters {
  bool known[95] = {};  // set as its own glyph by the face, which no substitution takes
  LineSpan span[95];    // of the letter alone
};

// The measurers (the first for single calls, the others for the threads
// of a batch) and the measures taken so far; all live as long as the
// process.
struct Measurers {
  std::mutex mutex;  // guards `pool`, `cache` and `letters`
  std::vector<std::unique_ptr<Measurer>> pool;
  std::map<TextKey, TextExtent> cache;
  std::map<StyleKey, std::unique_ptr<AsciiLetters>> letters;

  // Measurer `k`, made on first use.
  Measurer& At(size_t k) {
    std::lock_guard<std::mutex> lock(mutex);
    while (pool.size() <= k) pool.push_back(std::make_unique<Measurer>());
    return *pool[k];
  }
};

Measurers& TheMeasurers() {
  static Measurers* measurers = new Measurers();
  return *measurers;
}

// The letters the SVG holds for `text`, before entity escapes.
std::string ShownLetters(const std::string& text) {
  std::string shown = XmlText(text);
  std::string plain;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '&') {
      plain += shown[i];
      continue;
    }
    size_t end = shown.find(';', i);
    std::string entity = shown.substr(i, end - i + 1);
    plain += entity == "&amp;" ? "&" : entity == "&lt;" ? "<" : entity == "&gt;" ? ">"
           : entity == "&quot;" ? "\"" : "'";
    i = end;
  }
  return plain;
}

TextExtent Measure(Measurer& m, const std::string& plain, double size, bool italic, bool bold,
                   LineSpan* span = nullptr) {
  std::lock_guard<std::mutex> lock(m.mutex);
  LaidOutLine line;
  if (m.engine != nullptr) line = m.library->setLine(m.engine, plain, size, italic, bold);

  // The box holds the logical line and every bit of ink (a slanted letter
  // leans out past its advance).
  if (span != nullptr)
    *span = {std::min(line.logicalY, line.inkY),
             std::max(line.logicalY + line.logicalHeight, line.inkY + line.inkHeight), line.baseline,
             line.inkWidth};
  double left = std::min(line.logicalX, line.inkX);
  double right = std::max(line.logicalX + line.logicalWidth, line.inkX + line.inkWidth);
  double top = std::min(line.logicalY, line.inkY);
  double bottom = std::max(line.logicalY + line.logicalHeight, line.inkY + line.inkHeight);
  TextExtent extent;
  extent.width = (right - std::min(0.0, left)) / kFigureLayoutScale;
  extent.height = (bottom - top) / kFigureLayoutScale;
  extent.ascent = (line.baseline - top) / kFigureLayoutScale;
  extent.origin = -std::min(0.0, left) / kFigureLayoutScale;
  return extent;
}

// The printable letters of a style: which of them the first face of the
// style sets as its own glyph in any text, and the box of each alone.
std::unique_ptr<AsciiLetters> LettersOf(Measurer& m, double size, bool italic, bool bold) {
  auto letters = std::make_unique<AsciiLetters>();
  for (int c = 0; c < 95; ++c)
    Measure(m, std::string(1, static_cast<char>(0x20 + c)), size, italic, bold, &letters->span[c]);
  std::lock_guard<std::mutex> lock(m.mutex);
  if (m.engine == nullptr) return letters;
  bool own[95];
  m.library->ownGlyphs(m.engine, size, italic, bold, own);
  for (int c = 0; c < 95; ++c)
    letters->known[c] = own[c] && letters->span[c].baseline == letters->span[0].baseline;
  return letters;
}

}  // namespace

TextExtent MeasureFigureText(const std::string& text, double size, bool italic, bool bold) {
  Measurers& all = TheMeasurers();
  auto key = std::make_tuple(text, size, italic, bold);
  {
    std::lock_guard<std::mutex> lock(all.mutex);
    auto found = all.cache.find(key);
    if (found != all.cache.end()) return found->second;
  }
  TextExtent extent = Measure(all.At(0), ShownLetters(text), size, italic, bold);
  std::lock_guard<std::mutex> lock(all.mutex);
  all.cache.emplace(key, extent);
  return extent;
}

std::vector<TextExtent> MeasureFigureTexts(const std::vector<std::string>& texts, double size, bool italic,
                                           bool bold, int threads) {
  Measurers& all = TheMeasurers();
  std::vector<TextExtent> extents(texts.size());
  // The texts not measured before, each once.
  std::vector<size_t> missing;
  std::vector<std::pair<size_t, size_t>> repeats;  // (k, the first k of the same text)
  {
    std::lock_guard<std::mutex> lock(all.mutex);
    std::map<std::string_view, size_t> first;
    for (size_t k = 0; k < texts.size(); ++k) {
      auto found = all.cache.find(std::make_tuple(texts[k], size, italic, bold));
      if (found != all.cache.end()) {
        extents[k] = found->second;
        continue;
      }
      auto [at, added] = first.emplace(texts[k], k);
      if (added)
        missing.push_back(k);
      else
        repeats.emplace_back(k, at->second);
    }
  }
  if (missing.empty()) return extents;
  // Threads, each with a layout engine of its own (made once and kept),
  // take small blocks of the missing texts as they come for them; a
  // thread is worth starting for a few hundred texts.
  constexpr size_t kTextsPerBlock = 64, kTextsPerThread = 256;
  const size_t blocks = (missing.size() + kTextsPerBlock - 1) / kTextsPerBlock;
  const size_t workers = std::max<size_t>(
      1, std::min(static_cast<size_t>(threads > 0 ? threads : AvailableProcessorCount()),
                  missing.size() / kTextsPerThread));
  std::vector<Measurer*> measurers;
  for (size_t w = 0; w < workers; ++w) measurers.push_back(&all.At(w));
  std::atomic<size_t> nextBlock{0};
  auto work = [&](size_t w) {
    for (size_t b = nextBlock++; b < blocks; b = nextBlock++)
      for (size_t i = b * kTextsPerBlock; i < std::min(missing.size(), (b + 1) * kTextsPerBlock); ++i)
        extents[missing[i]] = Measure(*measurers[w], ShownLetters(texts[missing[i]]), size, italic, bold);
  };
  // On the process's kept threads, worker w with measurer w.
  RunOnKeptThreads(static_cast<int32_t>(workers), [&](int32_t w) { work(static_cast<size_t>(w)); });
  std::lock_guard<std::mutex> lock(all.mutex);
  for (size_t k : missing) all.cache.emplace(std::make_tuple(texts[k], size, italic, bold), extents[k]);
  for (const auto& [k, first] : repeats) extents[k] = extents[first];
  return extents;
}

bool FigureTextFromLetters(const std::string& text, double size, bool italic, bool bold, double* height,
                           double* leastWidth) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  Measurers& all = TheMeasurers();
  const AsciiLetters* letters;
  {
    std::lock_guard<std::mutex> lock(all.mutex);
    auto found = all.letters.find(std::make_tuple(size, italic, bold));
    letters = found == all.letters.end() ? nullptr : found->second.get();
  }
  if (letters == nullptr) {
    std::unique_ptr<AsciiLetters> made = LettersOf(all.At(0), size, italic, bold);
    std::lock_guard<std::mutex> lock(all.mutex);
    letters = all.letters.emplace(std::make_tuple(size, italic, bold), std::move(made)).first->second.get();
  }
  // The letters stand on one baseline, each its own glyph, so the line's
  // box is the union of theirs, and at least as wide as the ink of each.
  int top = 0, bottom = 0, widest = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const int c = text[i] - 0x20;
    if (!letters->known[c]) return false;
    top = i == 0 ? letters->span[c].top : std::min(top, letters->span[c].top);
    bottom = i == 0 ? letters->span[c].bottom : std::max(bottom, letters->span[c].bottom);
    widest = std::max(widest, letters->span[c].inkWidth);
  }
  *height = static_cast<double>(bottom - top) / kFigureLayoutScale;
  *leastWidth = static_cast<double>(widest) / kFigureLayoutScale;
  return true;
}

FigureTextStart::FigureTextStart(std::vector<TextStyle> lineStyles, std::vector<TextStyle> letterStyles) {
  // At the priority of the run's own threads: a thread of the lowest
  // priority could not be raised again by an ordinary user, and on a busy
  // machine it would hold up whatever waits for it (the first figure, and
  // every thread start while it loads the library).
  auto start = [lines = std::move(lineStyles), letters = std::move(letterStyles)] {
    // A style's face is loaded by the first line set in it; what is
    // measured here is not kept.
    Measurer& first = TheMeasurers().At(0);
    for (const TextStyle& style : lines) Measure(first, "Ag", style.size, style.italic, style.bold);
    double height = 0, leastWidth = 0;
    for (const TextStyle& style : letters)
      FigureTextFromLetters("A", style.size, style.italic, style.bold, &height, &leastWidth);
  };
  try {
    thread_ = std::thread(std::move(start));
  } catch (const std::system_error&) {
    // No thread: the first figure starts the engine itself.
  }
}

FigureTextStart::~FigureTextStart() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace bcpolar::host
