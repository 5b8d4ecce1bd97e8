#include "figure_text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

#include "ordination_plot.h"
#include "platform/processors.h"

namespace bcpolar::host {

namespace {

// A layout engine: a cairo font map at 72 units per inch, so that a size in
// user units is the size the SVG renderer sets. Each is used by one thread
// at a time.
struct Measurer {
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;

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
  ~Measurer() {
    g_object_unref(context);
    g_object_unref(fontMap);
  }
  Measurer(const Measurer&) = delete;
  Measurer& operator=(const Measurer&) = delete;

  TextExtent Measure(const std::string& text, double size, bool italic, bool bold) const;
};

TextExtent Measurer::Measure(const std::string& text, double size, bool italic, bool bold) const {
  std::string shown = XmlText(text);  // the letters the SVG holds, before entity escapes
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
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kFigureFontFamily);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_font_description_set_style(font, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, plain.c_str(), static_cast<int>(plain.size()));
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  int baseline = pango_layout_get_baseline(layout);
  pango_font_description_free(font);
  g_object_unref(layout);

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

// The process's measurer and the extents measured so far.
struct Shared {
  std::mutex mutex;
  Measurer measurer;
  std::map<std::tuple<std::string, double, bool, bool>, TextExtent> cache;
};

Shared& TheShared() {
  static Shared* shared = new Shared();  // lives as long as the process
  return *shared;
}

// Texts that pay for layout engines of their own on each thread.
constexpr size_t kTextsPerThread = 256;

}  // namespace

TextExtent MeasureFigureText(const std::string& text, double size, bool italic, bool bold) {
  Shared& shared = TheShared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  auto key = std::make_tuple(text, size, italic, bold);
  auto found = shared.cache.find(key);
  if (found != shared.cache.end()) return found->second;
  const TextExtent extent = shared.measurer.Measure(text, size, italic, bold);
  shared.cache.emplace(key, extent);
  return extent;
}

std::vector<TextExtent> MeasureFigureTexts(const std::vector<std::string>& texts, double size, bool italic,
                                           bool bold, int threads) {
  std::vector<TextExtent> extents(texts.size());
  Shared& shared = TheShared();
  std::vector<size_t> missing;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (size_t k = 0; k < texts.size(); ++k) {
      auto found = shared.cache.find(std::make_tuple(texts[k], size, italic, bold));
      if (found != shared.cache.end())
        extents[k] = found->second;
      else
        missing.push_back(k);
    }
  }
  const size_t available = static_cast<size_t>(threads > 0 ? threads : AvailableProcessorCount());
  const size_t workers = std::min(available, missing.size() / kTextsPerThread);
  if (workers <= 1) {
    for (size_t k : missing) extents[k] = MeasureFigureText(texts[k], size, italic, bold);
    return extents;
  }
  std::atomic<size_t> next{0};
  auto work = [&]() {
    Measurer measurer;
    for (size_t m = next++; m < missing.size(); m = next++)
      extents[missing[m]] = measurer.Measure(texts[missing[m]], size, italic, bold);
  };
  std::vector<std::thread> helpers;
  for (size_t w = 1; w < workers; ++w) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads: the others take the texts
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  std::lock_guard<std::mutex> lock(shared.mutex);
  for (size_t k : missing) shared.cache.emplace(std::make_tuple(texts[k], size, italic, bold), extents[k]);
  return extents;
}

}  // namespace bcpolar::host
