#include "figure_text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include "ordination_plot.h"

namespace bcpolar::host {

namespace {

// One layout engine for the process: a cairo font map at 72 units per
// inch, so that a size in user units is the size the SVG renderer sets.
struct Measurer {
  std::mutex mutex;
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  std::map<std::tuple<std::string, double, bool, bool>, TextExtent> cache;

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

Measurer& TheMeasurer() {
  static Measurer* measurer = new Measurer();  // lives as long as the process
  return *measurer;
}

}  // namespace

TextExtent MeasureFigureText(const std::string& text, double size, bool italic, bool bold) {
  Measurer& m = TheMeasurer();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto key = std::make_tuple(text, size, italic, bold);
  auto found = m.cache.find(key);
  if (found != m.cache.end()) return found->second;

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
  PangoLayout* layout = pango_layout_new(m.context);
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
  m.cache.emplace(key, extent);
  return extent;
}

}  // namespace bcpolar::host
