/*
 * Builds JSON text by appending to a single string. JsonWriter keeps a stack with one flag per
 * open object or array, saying whether that level already has a member. Values and keys pass
 * through BeforeValue, which uses the top flag to write the separator and indentation, and the
 * closing methods pop the level. JsonQuoted does the escaping and can also be called without a
 * writer.
 */
#include "json_writer.h"

#include <charconv>
#include <cmath>

#include "text_checks.h"

namespace bcpolar::host {

namespace {

void AppendEscape(unsigned code, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  *out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) *out += kHex[(code >> shift) & 0xF];
}

}  // namespace

std::string JsonQuoted(std::string_view value, JsonPlace place) {
  const bool inScript = place == JsonPlace::kScript;
  std::string out = "\"";
  out.reserve(value.size() + 2);
  // Printable ASCII that needs no escape here is copied a run at a time.
  auto plain = [inScript](unsigned char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && !(inScript && (c == '<' || c == '>' || c == '&'));
  };
  for (size_t i = 0; i < value.size();) {
    size_t run = i;
    while (run < value.size() && plain(static_cast<unsigned char>(value[run]))) ++run;
    if (run > i) {
      out.append(value, i, run - i);
      i = run;
      continue;
    }
    const size_t length = Utf8CharacterLength(value, i);
    // A malformed byte costs one replacement and one step, so the scan resumes at the very next
    // byte, which may start a good character.
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (length > 1) {
      const char32_t code = Utf8CodePoint(value, i, length);
      if (inScript && (code == 0x2028 || code == 0x2029)) {
        AppendEscape(code, &out);
      } else {
        out.append(value, i, length);
      }
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t' && !inScript) {
      out += "\\t";
    } else if (c == '\r' && !inScript) {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F || (inScript && (c == '<' || c == '>' || c == '&'))) {
      AppendEscape(c, &out);
    } else {
      out += static_cast<char>(c);
    }
    i += length;
  }
  return out + "\"";
}

void JsonWriter::BeforeValue() {
  // Key has already written the separator and indentation, so its value stays on the same line.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // The outermost value has no level around it and gets neither line feed nor blanks.
  if (hasMembers_.empty()) return;
  text_ += hasMembers_.back() ? ",\n" : "\n";
  hasMembers_.back() = true;
  text_.append(2 * hasMembers_.size(), ' ');
}

// Needs an open level, since back() on an empty vector is undefined. Popping before indenting
// lines the bracket up with its opening line; an empty level closes at once, as {} or [].
void JsonWriter::Close(char bracket) {
  const bool any = hasMembers_.back();
  hasMembers_.pop_back();
  if (any) {
    text_ += '\n';
    text_.append(2 * hasMembers_.size(), ' ');
  }
  text_ += bracket;
}

void JsonWriter::BeginObject() {
  BeforeValue();
  text_ += '{';
  hasMembers_.push_back(false);
}

void JsonWriter::EndObject() { Close('}'); }

void JsonWriter::BeginArray() {
  BeforeValue();
  text_ += '[';
  hasMembers_.push_back(false);
}

void JsonWriter::EndArray() { Close(']'); }

void JsonWriter::Key(std::string_view name) {
  BeforeValue();
  text_ += JsonQuoted(name) + ": ";
  afterKey_ = true;
}

void JsonWriter::String(std::string_view value) {
  BeforeValue();
  text_ += JsonQuoted(value);
}

void JsonWriter::Number(double value) {
  BeforeValue();
  if (!std::isfinite(value)) {
    text_ += "null";
    return;
  }
  char buffer[32];
  auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating zero, so the returned end bounds the text. The shortest form of
  // a double takes at most 24 characters, which the buffer holds.
  text_.append(buffer, status == std::errc() ? end : buffer);
}

void JsonWriter::Integer(int64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  text_ += "null";
}

void JsonWriter::Member(std::string_view name, const std::vector<std::string>& values) {
  Key(name);
  BeginArray();
  for (const std::string& value : values) String(value);
  EndArray();
}

}  // namespace bcpolar::host
