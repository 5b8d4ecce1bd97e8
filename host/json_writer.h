// A small writer of JSON text, indented two blanks a level, for the record
// of a run. Values are written in the order given; the caller pairs every
// Begin with its End.
#ifndef BCPOLAR_HOST_JSON_WRITER_H_
#define BCPOLAR_HOST_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bcpolar::host {

class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next member of the open object.
  void Key(std::string_view name);
  // A string: quote, backslash and control characters escaped; bytes that
  // are not well-formed UTF-8 become U+FFFD, so the text is always JSON.
  void String(std::string_view value);
  // A number as the shortest text that reads back to the same double;
  // null when it is not finite.
  void Number(double value);
  void Integer(int64_t value);
  void Bool(bool value);
  void Null();
  // Shorthands: Key(name) and then the value.
  void Member(std::string_view name, std::string_view value) { Key(name), String(value); }
  void Member(std::string_view name, const char* value) { Key(name), String(value); }
  void Member(std::string_view name, int64_t value) { Key(name), Integer(value); }
  void Member(std::string_view name, int value) { Key(name), Integer(value); }
  void Member(std::string_view name, bool value) { Key(name), Bool(value); }
  void MemberNumber(std::string_view name, double value) { Key(name), Number(value); }
  void Member(std::string_view name, const std::vector<std::string>& values);

  // The text, with a final line feed.
  std::string Text() const { return text_ + "\n"; }

 private:
  void BeforeValue();
  void Close(char bracket);
  std::string text_;
  std::vector<bool> hasMembers_;  // per open level
  bool afterKey_ = false;
};

// Where a JSON string literal will stand.
enum class JsonPlace {
  kFile,    // a file of JSON
  kScript,  // inside an HTML <script> element: '<', '>', '&', U+2028 and
            // U+2029 are \u escapes too, so the text never holds
            // "</script" or "<!--" and parses the same as JavaScript
};

// `value` as a JSON string literal, quotes included: quote, backslash and
// control characters escaped, bytes that are not UTF-8 as U+FFFD.
std::string JsonQuoted(std::string_view value, JsonPlace place = JsonPlace::kFile);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_JSON_WRITER_H_
