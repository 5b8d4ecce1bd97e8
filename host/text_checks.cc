/*
 * Walks UTF-8 text one character at a time. Utf8CharacterLength decides whether the bytes at a
 * position are well formed, and Utf8CodePoint decodes them without checking again. A length of 0
 * ends CheckNameText with a message, while counting, cutting and printing take that byte as a unit
 * of its own and go on. LooksLikeUtf16 stands apart and looks at raw bytes.
 */
#include "text_checks.h"

#include <cstdio>

namespace bcpolar::host {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

std::string CodeName(char32_t code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code));
  return buffer;
}

}  // namespace

size_t Utf8CharacterLength(std::string_view text, size_t i) {
  if (i >= text.size()) return 0;
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return 1;
  size_t length;
  char32_t low;  // the smallest code point of this length: below it is overlong
  // The lead byte's high bits give the length. Leads F5 to F7 pass here and fail the 0x10FFFF test
  // below.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, low = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, low = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, low = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) return 0;
  // An overlong form shows only in the decoded value: C0 80 decodes to 0, below the 0x80 that two
  // bytes must reach.
  const char32_t code = Utf8CodePoint(text, i, length);
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

char32_t Utf8CodePoint(std::string_view text, size_t i, size_t length) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  if (length == 1) return lead;
  // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82 AC
  // gives 2, then 0x82, then 0x20AC.
  char32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k)
    code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return code;
}

bool IsXmlCharacter(char32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

bool CheckNameText(std::string_view text, std::string* problem) {
  size_t character = 0;
  for (size_t i = 0; i < text.size();) {
    ++character;
    const size_t length = Utf8CharacterLength(text, i);
    if (length == 0) {
      *problem = "byte " + std::to_string(i + 1) + " is not valid UTF-8 (save the file as UTF-8)";
      return false;
    }
    const char32_t code = Utf8CodePoint(text, i, length);
    // Tested before the XML rule, so U+001B, which fails both, is reported as a control character;
    // U+FFFE and U+FFFF are left for the test below.
    if (IsControl(code)) {
      *problem = "character " + std::to_string(character) + " is the control character " +
                 CodeName(code);
      return false;
    }
    if (!IsXmlCharacter(code)) {
      *problem = "character " + std::to_string(character) + " is " + CodeName(code) +
                 ", which is not a character of text";
      return false;
    }
    i += length;
  }
  return true;
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const size_t length = Utf8CharacterLength(text, i);
    // Stepping over a malformed byte keeps the loop moving; adding 0 would never end it.
    i += length == 0 ? 1 : length;
  }
  return count;
}

std::string_view CutAtCharacter(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8CharacterLength(text, i);
    const size_t step = length == 0 ? 1 : length;
    // A character that would cross the limit is left out whole: with maxBytes 3, two 2-byte
    // characters are cut to the first.
    if (i + step > maxBytes) break;
    i += step;
    end = i;
  }
  return text.substr(0, end);
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buffer[16];
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8CharacterLength(text, i);
    if (length == 0) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(text[i]));
      out += buffer;
      ++i;
      continue;
    }
    const char32_t code = Utf8CodePoint(text, i, length);
    if (!IsControl(code)) {
      out.append(text, i, length);
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == 0) {
      out += "\\0";
    } else if (code < 0x80) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(code));
      out += buffer;
    } else {
      // Reached only by U+0080 to U+009F; DEL takes the branch above and is shown as \x7F.
      std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(code));
      out += buffer;
    }
    i += length;
  }
  return out;
}

bool LooksLikeUtf16(std::string_view bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                            (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
    return true;
  // Without a byte order mark: ASCII text in UTF-16 has a NUL beside every
  // character of its first line.
  size_t pairs = 0, nuls = 0;
  for (size_t i = 0; i + 1 < bytes.size() && pairs < 64; i += 2, ++pairs) {
    // Stops before the first line feed in either byte order, so the later lines do not count.
    if ((bytes[i] == '\n' && bytes[i + 1] == '\0') || (bytes[i] == '\0' && bytes[i + 1] == '\n'))
      break;
    // Adds 1 when exactly one byte of the pair is NUL; a pair with two NULs or none makes the
    // final comparison fail.
    nuls += (bytes[i] == '\0') != (bytes[i + 1] == '\0');
  }
  return pairs >= 2 && nuls == pairs;
}

}  // namespace bcpolar::host
