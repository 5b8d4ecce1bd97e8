// Checks and conversions of the text that comes from users' files and
// arguments: strict UTF-8, what may appear in an XML document, and how
// untrusted text is shown in a message on a terminal.
#ifndef BCPOLAR_HOST_TEXT_CHECKS_H_
#define BCPOLAR_HOST_TEXT_CHECKS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace bcpolar::host {

// The length (1 to 4) of the well-formed UTF-8 character at text[i], or 0:
// a stray continuation byte, a truncated sequence, an overlong form, a
// surrogate (U+D800..U+DFFF) or a value beyond U+10FFFF.
size_t Utf8CharacterLength(std::string_view text, size_t i);

// The code point of the well-formed character of `length` bytes at text[i].
char32_t Utf8CodePoint(std::string_view text, size_t i, size_t length);

// True when `code` may appear in an XML 1.0 document: tab, line feed,
// carriage return, U+0020..U+D7FF, U+E000..U+FFFD, U+10000..U+10FFFF.
bool IsXmlCharacter(char32_t code);

// Returns true when `text` is well-formed UTF-8 of characters that XML
// allows, without control characters (C0, DEL, C1). Otherwise false, with
// *problem describing the first fault ("byte 3 is not valid UTF-8",
// "character 2 is the control character U+001B", "... U+FFFE, which XML
// does not allow").
bool CheckNameText(std::string_view text, std::string* problem);

// The number of characters of well-formed UTF-8 `text` (a byte that is not
// part of a well-formed character counts as one).
size_t CharacterCount(std::string_view text);

// The longest prefix of `text` of at most `maxBytes` bytes that does not
// end inside a UTF-8 character.
std::string_view CutAtCharacter(std::string_view text, size_t maxBytes);

// `text` fit to show in a message on a terminal: control characters and
// bytes that are not well-formed UTF-8 are shown escaped (\n, \t, \r, \0,
// \x1B, \u{9B}); a backslash stays as it is. The rest is kept.
std::string Printable(std::string_view text);

// True when `bytes` look like UTF-16 text: a UTF-16 byte order mark, or a
// NUL in every second byte of the first line.
bool LooksLikeUtf16(std::string_view bytes);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_TEXT_CHECKS_H_
