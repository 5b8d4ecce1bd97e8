#include "figure_text.h"

#include <hb-ot.h>
#include <hb.h>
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

// Where a line's box lies, in pango units from the top of the layout.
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
  if (span != nullptr)
    *span = {std::min(logical.y, ink.y), std::max(logical.y + logical.height, ink.y + ink.height), baseline,
             ink.width};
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

// The OpenType features the shaper applies to horizontal text of every
// script without being asked, which may replace one glyph by another or
// join several (ligatures); pango asks for none beyond them.
constexpr hb_tag_t kSubstitutingFeatures[] = {
    HB_TAG('c', 'c', 'm', 'p'), HB_TAG('l', 'o', 'c', 'l'), HB_TAG('r', 'l', 'i', 'g'),
    HB_TAG('r', 'c', 'l', 't'), HB_TAG('c', 'a', 'l', 't'), HB_TAG('c', 'l', 'i', 'g'),
    HB_TAG('l', 'i', 'g', 'a'), HB_TAG('r', 'v', 'r', 'n'), HB_TAG('l', 't', 'r', 'a'),
    HB_TAG('l', 't', 'r', 'm'), HB_TAG_NONE};

// The printable letters of a style: which of them the first face of the
// style sets as its own glyph in any text, and the box of each alone.
std::unique_ptr<AsciiLetters> LettersOf(Measurer& m, double size, bool italic, bool bold) {
  auto letters = std::make_unique<AsciiLetters>();
  for (int c = 0; c < 95; ++c)
    Measure(m, std::string(1, static_cast<char>(0x20 + c)), size, italic, bold, &letters->span[c]);
  std::lock_guard<std::mutex> lock(m.mutex);
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, kFigureFontFamily);
  pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
  pango_font_description_set_style(description, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_weight(description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  PangoFont* font = pango_font_map_load_font(m.fontMap, m.context, description);
  pango_font_description_free(description);
  if (font == nullptr) return letters;
  hb_font_t* shaping = pango_font_get_hb_font(font);
  hb_face_t* face = hb_font_get_face(shaping);
  // Every glyph a substituting lookup of those features may take, for any
  // script and language.
  hb_set_t* lookups = hb_set_create();
  hb_set_t* taken = hb_set_create();
  hb_ot_layout_collect_lookups(face, HB_OT_TAG_GSUB, nullptr, nullptr, kSubstitutingFeatures, lookups);
  for (hb_codepoint_t lookup = HB_SET_VALUE_INVALID; hb_set_next(lookups, &lookup);)
    hb_ot_layout_lookup_collect_glyphs(face, HB_OT_TAG_GSUB, lookup, nullptr, taken, nullptr, nullptr);
  for (int c = 0; c < 95; ++c) {
    hb_codepoint_t glyph = 0;
    letters->known[c] = hb_font_get_nominal_glyph(shaping, static_cast<hb_codepoint_t>(0x20 + c), &glyph) &&
                        !hb_set_has(taken, glyph) && letters->span[c].baseline == letters->span[0].baseline;
  }
  hb_set_destroy(taken);
  hb_set_destroy(lookups);
  g_object_unref(font);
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
  *height = static_cast<double>(bottom - top) / PANGO_SCALE;
  *leastWidth = static_cast<double>(widest) / PANGO_SCALE;
  return true;
}

FigureTextStart::FigureTextStart(std::vector<TextStyle> lineStyles, std::vector<TextStyle> letterStyles) {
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
