#include "options/line_reader.h"

#include <algorithm>
#include <cstring>

namespace bcpolar {

bool LineReader::Fill() {
  position_ = 0;
  end_ = std::fread(buffer_, 1, sizeof buffer_, file_);
  return end_ > 0;
}

bool LineReader::ReadLine(std::string* line) {
  line->clear();
  bool any = false;   // a byte of this line was seen
  size_t length = 0;  // full length of the line, kept or not
  while (true) {
    if (position_ == end_ && !Fill()) return any;
    any = true;
    const char* start = buffer_ + position_;
    const size_t available = end_ - position_;
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t chunk = feed ? static_cast<size_t>(feed - start) : available;
    const size_t keep = std::min(chunk, kKeptColumns - std::min(kKeptColumns, line->size()));
    line->append(start, keep);
    length += chunk;
    position_ += chunk;
    if (feed) {
      ++position_;
      // The CR of a CR LF line end belongs to the line end. It can only be
      // the last kept byte when the whole line was kept.
      if (length == line->size() && !line->empty() && line->back() == '\r') line->pop_back();
      return true;
    }
  }
}

}  // namespace bcpolar
