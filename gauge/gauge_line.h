// What the gauge shows, shared by the terminal and the console gauge: the
// caption kept from UPDATE, the position kept from GAUGE and the line drawn
// for them. Plain C++ only; each gauge does its own output and interrupts.
#ifndef BCPOLAR_GAUGE_GAUGE_LINE_H_
#define BCPOLAR_GAUGE_GAUGE_LINE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace bcpolar::gauge {

constexpr size_t kCaptionLimit = 70;  // the caption buffer the module hands over
constexpr int kBarWidth = 30;
constexpr int kMaxPosition = 1000;
// The widest line drawn; wider screens simply show blanks to the right.
constexpr size_t kMaxLineWidth = 200;
// Room for "\r", a line of kMaxLineWidth and the blanks over a longer one.
constexpr size_t kLineBufferSize = 1 + 2 * kMaxLineWidth;

// Copies the caption up to its NUL (never past the module's buffer) into
// `into` (kCaptionLimit + 1 bytes), without trailing blanks.
inline void KeepCaption(const char* caption, char* into) {
  size_t length = 0;
  if (caption != nullptr) {
    while (length < kCaptionLimit && caption[length] != '\0') ++length;
    std::memcpy(into, caption, length);
  }
  while (length > 0 && into[length - 1] == ' ') --length;
  into[length] = '\0';
}

// The position handed to GAUGE, limited to 0..1000.
inline int KeptPosition(const int32_t* position) {
  int32_t value = position != nullptr ? *position : 0;
  if (value < 0) value = 0;
  if (value > kMaxPosition) value = kMaxPosition;
  return value;
}

// Composes "\rcaption [#####.....] nnn%" into `line` (kLineBufferSize
// bytes), cut to `columns` - 1 characters so that \r always returns to the
// line's start, and blanks over what a longer earlier line of
// `drawnLength` characters left. Returns the bytes to write and sets
// *visible to the characters the line now shows.
inline size_t ComposeLine(const char* caption, int position, int columns, size_t drawnLength,
                          char* line, size_t* visible) {
  char bar[kBarWidth + 1];
  const int filled = position * kBarWidth / kMaxPosition;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  char tail[kBarWidth + 16];
  const int tailLength = std::snprintf(tail, sizeof tail, " [%s] %3d%%", bar, position / 10);
  *visible = drawnLength;
  if (tailLength < 0) return 0;

  size_t available = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  if (available > kMaxLineWidth) available = kMaxLineWidth;
  size_t captionLength = std::strlen(caption);
  size_t tailSize = static_cast<size_t>(tailLength);
  if (tailSize > available) tailSize = available;
  if (captionLength > available - tailSize) captionLength = available - tailSize;

  size_t length = 0;
  line[length++] = '\r';
  std::memcpy(line + length, caption, captionLength);
  length += captionLength;
  std::memcpy(line + length, tail, tailSize);
  length += tailSize;
  *visible = captionLength + tailSize;
  for (size_t i = *visible; i < drawnLength && length < kLineBufferSize; ++i) line[length++] = ' ';
  return length;
}

}  // namespace bcpolar::gauge

#endif  // BCPOLAR_GAUGE_GAUGE_LINE_H_
