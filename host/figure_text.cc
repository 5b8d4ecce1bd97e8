#include "figure_text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <string_view>
#include <tuple>

#include "ordination_plot.h"
#include "platform/processors.h"

namespace bcpolar::host {

namespace {

// A layout engine: a cairo font map at 72 units per inch, so that a size
// in user units is the size the SVG renderer sets. Pango objects are not
// shared between threads, so each thread that measures has its own.
struct Measurer {
  std::mutex mutex;
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  // A layout for each style set so far, its text replaced for each line.
  std::map<std::tuple<double, bool, bool>, PangoLayout*> layouts;

  Measurer() {
    fontMap = pango_cairo_font_map_new();
    context = pango_font_map_create_context(fontMap);
    pango_cairo_context_set_resolution(context, 72);
    // Positions in fractions of a unit, as the renderer places glyphs at
    // any resolution.
    pango_context_set_round_glyph_positions(context, FALSE);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
  }
};

using TextKey = std::tuple<std::string, double, bool, bool>;

// The measurers (the first for single calls, the others for the threads
// of a batch) and the measures taken so far; all live as long as the
// process.
struct Measurers {
  std::mutex mutex;  // guards `pool` and `cache`
  std::vector<std::unique_ptr<Measurer>> pool;
  std::map<TextKey, TextExtent> cache;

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

TextExtent Measure(Measurer& m, const std::string& plain, double size, bool italic, bool bold) {
  std::lock_guard<std::mutex> lock(m.mutex);
  PangoLayout*& layout = m.layouts[std::make_tuple(size, italic, bold)];
  if (layout == nullptr) {
    layout = pango_layout_new(m.context);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kFigureFontFamily);
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_style(font, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
  }
  pango_layout_set_text(layout, plain.c_str(), static_cast<int>(plain.size()));
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  int baseline = pango_layout_get_baseline(layout);

  // The box holds the logical line and every bit of ink (a slanted letter
  // leans out past its advance).
  double left = std::min(logical.x, ink.x), right = std::max(logical.x + logical.width, ink.x + ink.width);
  double top = std::min(logical.y, ink.y);
  double bottom = std::max(logical.y + logical.height, ink.y + ink.height);
  TextExtent extent;
  extent.width = (right - std::min(0.0, left)) / PANGO_SCALE;
  extent.height = (bottom - top) / PANGO_SCALE;
  extent.ascent = (baseline - top) / PANGO_SCALE;
  extent.origin = -std::min(0.0, left) / PANGO_SCALE;
  return extent;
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
  std::vector<std::thread> helpers;
  for (size_t w = 1; w < workers; ++w) {
    try {
      helpers.emplace_back(work, w);
    } catch (const std::system_error&) {
      break;  // fewer threads: the others take the blocks
    }
  }
  work(0);
  for (std::thread& helper : helpers) helper.join();
  std::lock_guard<std::mutex> lock(all.mutex);
  for (size_t k : missing) all.cache.emplace(std::make_tuple(texts[k], size, italic, bold), extents[k]);
  for (const auto& [k, first] : repeats) extents[k] = extents[first];
  return extents;
}

}  // namespace bcpolar::host
