// JSON text for a page: values written so that the JSON can stand inside an
// HTML <script> element whatever the names in it hold.
#ifndef BCPOLAR_HOST_SCRIPT_JSON_H_
#define BCPOLAR_HOST_SCRIPT_JSON_H_

#include <string>
#include <string_view>
#include <vector>

namespace bcpolar::host {

// `text` as a quoted JSON string. Besides the quote, the backslash and the
// control characters, '<', '>', '&', U+2028 and U+2029 are written as \u
// escapes, so the result never holds "</script" or "<!--" and parses the
// same as JavaScript. Bytes that are not UTF-8 become U+FFFD.
std::string ScriptJsonString(std::string_view text);

// `text` as it stands when it is a JSON number; otherwise the number it
// reads as (a leading '+' or '.', for instance), or null when it is no
// finite number ("NA", "", "inf").
std::string ScriptJsonNumber(std::string_view text);

// A JSON array of strings.
std::string ScriptJsonStringArray(const std::vector<std::string>& items);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_SCRIPT_JSON_H_
