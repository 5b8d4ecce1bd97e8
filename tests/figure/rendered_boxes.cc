/*
 * Loads the SVG text into librsvg, finds ids by scanning the same text with a regular expression,
 * and asks the renderer for the geometry of each wanted one. librsvg answers in pixels at kDpi,
 * and the same constant turns the boxes back into points. A text that can't be loaded gives an
 * empty map.
 */
#include "figure/rendered_boxes.h"

#include <librsvg/rsvg.h>

#include <cstdlib>
#include <regex>

namespace bcpolar::testing {

// Read once at program start; setting BOX_DPI later changes nothing.
const double kDpi = std::getenv("BOX_DPI") ? std::atof(std::getenv("BOX_DPI")) : 300;

std::map<std::string, RenderedBox> RenderedBoxes(const std::string& svg,
                                                 const std::vector<std::string>& prefixes) {
  std::map<std::string, RenderedBox> boxes;
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!handle) {
    if (error) g_error_free(error);
    return boxes;
  }
  rsvg_handle_set_dpi(handle, kDpi);
  double width = 0, height = 0;
  rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height);
  RsvgRectangle viewport = {0, 0, width, height};
  std::regex idPattern("id=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), idPattern); it != std::sregex_iterator(); ++it) {
    std::string id = (*it)[1];
    bool wanted = false;
    for (const std::string& prefix : prefixes) wanted = wanted || id.rfind(prefix, 0) == 0;
    if (!wanted) continue;
    RsvgRectangle ink, logical;
    if (!rsvg_handle_get_geometry_for_layer(handle, ("#" + id).c_str(), &viewport, &ink, &logical, &error)) {
      // GLib wants a null error before the next call, so it is freed and cleared.
      if (error) g_error_free(error), error = nullptr;
      continue;
    }
    // The ink of text, letters and halo; the outline of a shape, with
    // half the widest stroke the figures give one (the ink box librsvg
    // gives for stroked open paths reaches to the origin).
    bool text = svg.compare(static_cast<size_t>(it->position()) - 6, 6, "<text ") == 0;
    RsvgRectangle box = text ? ink : logical;
    double grow = text ? 0 : 0.8 * kDpi / 72;
    // A straight line with no width but some height is kept.
    if (box.width <= 0 && box.height <= 0) continue;
    const double k = 72.0 / kDpi;  // back to points
    boxes[id] = {(box.x - grow) * k, (box.y - grow) * k, (box.x + box.width + grow) * k,
                 (box.y + box.height + grow) * k};
  }
  g_object_unref(handle);
  return boxes;
}

// With a tolerance of 0.01, boxes sharing 0.005 don't overlap.
bool BoxesOverlap(const RenderedBox& a, const RenderedBox& b, double tolerance) {
  return a.left < b.right - tolerance && b.left < a.right - tolerance && a.top < b.bottom - tolerance &&
         b.top < a.bottom - tolerance;
}

}  // namespace bcpolar::testing
