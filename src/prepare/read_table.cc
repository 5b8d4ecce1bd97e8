// Choosing the reader for a file or a text, and feeding it: files are read
// in blocks cut at record ends, hashed as they are read.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/mapped_file.h"

#include "prepare/cell_values.h"
#include "prepare/readers.h"
#include "prepare/sha256.h"
#include "prepare/text_records.h"

namespace bcpolar {

namespace {

using prepare::TextTableReader;

constexpr size_t kBlockBytes = size_t{8} << 20;
// A block and the unfinished record before it, most of the time.
constexpr size_t kBlockRoom = kBlockBytes + kBlockBytes / 8;
constexpr char kHdf5Signature[] = "\x89HDF\r\n\x1a\n";
// Files up to this size are mapped and read whole; larger ones are read in
// blocks, so that their text is never all in memory at once.
constexpr uint64_t kMostMappedBytes = uint64_t{1} << 30;
std::atomic<bool> g_mapFiles{true};

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// UTF-16 text, with its byte order mark or as ASCII with a zero byte after
// every character.
bool LooksLikeUtf16(std::string_view text) {
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") return true;
  if (text.size() < 8) return false;
  size_t zeros = 0, checked = std::min<size_t>(text.size(), 256) & ~size_t{1};
  for (size_t i = 0; i < checked; ++i) zeros += text[i] == '\0';
  return zeros * 2 >= checked * 9 / 10;
}

Status RefuseUtf16(const std::string& source) {
  return Status::InvalidInput(source + " is UTF-16 text; save it as UTF-8 (in a spreadsheet: CSV UTF-8)");
}

bool LooksLikeJson(std::string_view text) {
  size_t first = WithoutByteOrderMark(text).find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && WithoutByteOrderMark(text)[first] == '{';
}

Status CheckOptions(const ReadOptions& options) {
  if (!options.longColumns.empty()) {
    if (options.longColumns.size() != 3)
      return Status::InvalidInput("--long takes three column names, SAMPLE,FEATURE,VALUE");
    if (!options.idColumn.empty() || !options.exclude.empty())
      return Status::InvalidInput(
          "--long names the columns it reads; --id-column and --exclude do not apply to it");
  }
  return Status::OK();
}

std::unique_ptr<TextTableReader> NewTextReader(const ReadOptions& options, const std::string& source,
                                               PreparationRecord* record, uint64_t bytes) {
  if (!options.longColumns.empty()) return prepare::NewLongReader(options, source, record);
  return prepare::NewWideReader(options, source, record, bytes);
}

// Feeds `text` (whole records and the start of the next) to the reader:
// the header on the first call, then every whole record. Returns the
// number of bytes consumed, *line advanced past them.
Status FeedRecords(TextTableReader* reader, std::string_view text, bool first, bool last,
                   Separator separator, size_t* line, size_t* consumed) {
  size_t start = 0;
  if (first) {
    Status status = reader->Begin(text, &start);
    if (!status.ok()) return status;
    *line += prepare::CountLineFeeds(text.substr(0, start));
  }
  std::string_view rest = text.substr(start);
  // Whether the records hold a quote: the reader finds out for the last
  // records itself, with the pieces it cuts them into.
  const bool quotes = last || prepare::HoldsQuotes(rest);
  size_t end = last ? rest.size() : prepare::LastRecordEnd(rest, separator, quotes);
  size_t lineFeeds = 0;
  Status status = reader->AddRecords(rest.substr(0, end), *line, quotes, &lineFeeds);
  *line += lineFeeds;
  *consumed = start + end;
  return status;
}

// Whether a block holds the header and a first data record, so that the
// reader can decide the layout from it.
bool HoldsTwoRecords(std::string_view text) {
  size_t first = text.find('\n');
  return first != std::string_view::npos && text.find('\n', first + 1) != std::string_view::npos;
}

}  // namespace

Status ParseSeparator(std::string_view text, Separator* separator) {
  if (text == "auto" || text.empty()) *separator = Separator::kDetect;
  else if (text == "," || text == "comma") *separator = Separator::kComma;
  else if (text == ";" || text == "semicolon") *separator = Separator::kSemicolon;
  else if (text == "\t" || text == "tab" || text == "\\t") *separator = Separator::kTab;
  else if (text == " " || text == "blanks" || text == "space" || text == "whitespace")
    *separator = Separator::kBlanks;
  else
    return Status::InvalidInput("--sep " + prepare::Quote(text) +
                                " is not a separator; use comma, semicolon, tab, blanks or auto");
  return Status::OK();
}

Status ParseMissingValues(std::string_view text, MissingValues* missing) {
  if (text == "error") *missing = MissingValues::kError;
  else if (text == "zero") *missing = MissingValues::kZero;
  else if (text == "drop-rows") *missing = MissingValues::kDropRows;
  else
    return Status::InvalidInput("--na " + prepare::Quote(text) +
                                " is not a choice; use error, zero or drop-rows");
  return Status::OK();
}

namespace {

// What the reading leaves to the thread that hashes the text, to end once
// the hash is done: the reader, whose threads take a while to join (their
// stacks go back to the system), so that the table is ready first.
class Leftovers {
 public:
  // Hands the reader over, or ends it here when the hash is done already.
  void Keep(std::unique_ptr<TextTableReader> reader) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!hashed_) {
      reader_ = std::move(reader);
      return;
    }
    lock.unlock();
    reader.reset();
  }
  // On the hashing thread, once the hash is done: ends what it was handed.
  void Hashed() {
    std::unique_ptr<TextTableReader> reader;
    std::lock_guard<std::mutex> lock(mutex_);
    hashed_ = true;
    reader = std::move(reader_);
  }

 private:
  std::mutex mutex_;
  bool hashed_ = false;
  std::unique_ptr<TextTableReader> reader_;
};

// The SHA-256 of `text`, computed on a thread of its own (or at once, when
// none can be started): "" when the mapped file the text lies in changed
// meanwhile. The thread holds the mapping until it is done with it, and
// then ends the leftovers of the reading.
std::future<std::string> StartDigest(std::string_view text, std::shared_ptr<MappedFile> mapped,
                                     std::shared_ptr<Leftovers> leftovers) {
  auto digest = [text, mapped, leftovers]() mutable {
    prepare::Sha256 hash;
    hash.Update(text);
    std::string hex = hash.FinishHex();
    const bool changed = mapped && mapped->Changed();
    mapped.reset();
    leftovers->Hashed();
    return changed ? std::string() : hex;
  };
  try {
    return std::async(std::launch::async, digest);
  } catch (const std::system_error&) {
    std::promise<std::string> done;
    done.set_value(digest());
    return done.get_future();
  }
}

// Reads a whole text, hashed on a thread of its own meanwhile. `mapped`
// is the file it lies in, if any: a change of the file while it is read is
// refused, and with options.digestAfterReading the digest is left to
// finish after the reading.
Status ReadText(std::string_view text, std::string_view sourceName, const ReadOptions& options,
                Table* table, PreparationRecord* record, std::shared_ptr<MappedFile> mapped = nullptr) {
  Status status = CheckOptions(options);
  if (!status.ok()) return status;
  const std::string source(sourceName);
  // The digest is put in the record on every way out.
  std::future<std::string> digest;
  std::shared_ptr<Leftovers> leftovers;
  if (record->input.sha256.empty()) {
    record->input.size = text.size();
    leftovers = std::make_shared<Leftovers>();
    digest = StartDigest(text, mapped, leftovers);
  }
  struct DigestInRecord {
    std::future<std::string>* digest;
    InputFileRecord* input;
    bool later;
    ~DigestInRecord() {
      if (!digest->valid()) return;
      if (later) {
        input->pendingSha256 = digest->share();
        return;
      }
      try {
        input->sha256 = digest->get();
      } catch (...) {
        // No memory for the digest: the record goes without it.
      }
    }
  } digestInRecord{&digest, &record->input, mapped != nullptr && options.digestAfterReading};
  auto read = [&]() -> Status {
    if (text.substr(0, 8) == std::string_view(kHdf5Signature, 8))
      return Status::InvalidInput(source + " is an HDF5 (BIOM 2.1) file: read it from its path");
    if (LooksLikeUtf16(text)) return RefuseUtf16(source);
    text = WithoutByteOrderMark(text);
    if (options.longColumns.empty() && LooksLikeJson(text))
      return prepare::ReadBiomJson(text, source, options, table, record);
    std::unique_ptr<TextTableReader> reader = NewTextReader(options, source, record, text.size());
    size_t line = 1, consumed = 0;
    Status fed = FeedRecords(reader.get(), text, true, true, Separator::kComma, &line, &consumed);
    if (!fed.ok()) return fed;
    Status finished = reader->Finish(table);
    if (leftovers) leftovers->Keep(std::move(reader));
    return finished;
  };
  status = read();
  if (mapped && mapped->Changed()) {
    *table = Table();
    return Status::IoError("cannot read " + source + ": the file changed while it was read");
  }
  return status;
}

Status ReadFile(const std::string& path, const ReadOptions& options, Table* table,
                PreparationRecord* record) {
  Status status = CheckOptions(options);
  if (!status.ok()) return status;
  namespace fs = std::filesystem;
  std::error_code code;
  if (fs::is_directory(path, code)) return Status::IoError("cannot read " + path + ": it is a directory");
  if (fs::exists(path, code) && !fs::is_regular_file(path, code))
    return Status::IoError("cannot read " + path + ": it is not a regular file (a device, a pipe or a socket)");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return Status::IoError("cannot read " + path + ": " + std::strerror(errno));
  const uintmax_t size = fs::file_size(path, code);
  record->input.path = path;
  record->input.size = code ? 0 : static_cast<uint64_t>(size);
#if !defined(_WIN32)
  // A file of known size is mapped and read whole, but for an HDF5 file,
  // which its own reader opens.
  if (record->input.size > 0 && record->input.size <= kMostMappedBytes && g_mapFiles.load()) {
    auto mapped = std::make_shared<MappedFile>();
    if (mapped->Map(fileno(file.get()), static_cast<size_t>(record->input.size)) &&
        mapped->text().substr(0, 8) != std::string_view(kHdf5Signature, 8)) {
      const std::string_view text = mapped->text();
      return ReadText(text, path, options, table, record, std::move(mapped));
    }
  }
#endif

  std::string block;
  block.reserve(kBlockRoom);
  auto readMore = [&](size_t bytes) {
    size_t before = block.size();
    block.resize(before + bytes);
    size_t got = std::fread(block.data() + before, 1, bytes, file.get());
    block.resize(before + got);
    return got;
  };
  readMore(kBlockBytes);
  if (std::ferror(file.get())) return Status::IoError("cannot read " + path + ": read error");

  if (block.substr(0, 8) == std::string(kHdf5Signature, 8)) {
    // The reader opens the file itself; the record still gets its hash.
    prepare::Sha256 hash;
    do {
      hash.Update(block);
      block.clear();
    } while (readMore(kBlockBytes) > 0);
    record->input.sha256 = hash.FinishHex();
    if (!options.hdf5Reader)
      return Status::InvalidInput(path + " is a BIOM 2.1 (HDF5) file, which this build cannot "
                                  "read; convert it with `biom convert -i " + path +
                                  " -o table.biom --to-json`, or use a build with libhdf5");
    record->format = TableFormat::kBiomHdf5;
    return options.hdf5Reader(path, options, table, record);
  }
  if (LooksLikeUtf16(block)) return RefuseUtf16(path);
  if (options.longColumns.empty() && LooksLikeJson(block)) {
    while (readMore(kBlockBytes) > 0) {
    }
    if (std::ferror(file.get())) return Status::IoError("cannot read " + path + ": read error");
    record->input.sha256 = Sha256Hex(block);
    return prepare::ReadBiomJson(WithoutByteOrderMark(block), path, options, table, record);
  }

  // Delimited text, block by block. While the whole records of a block are
  // parsed (on several threads), one thread hashes the bytes of the block
  // not hashed yet and another reads the next block, which starts with the
  // unfinished record at the end of this one.
  while (!std::feof(file.get()) && !HoldsTwoRecords(block) && readMore(kBlockBytes) > 0) {
  }
  if (std::ferror(file.get())) return Status::IoError("cannot read " + path + ": read error");
  const std::string_view firstText = WithoutByteOrderMark(block);
  const size_t bomBytes = block.size() - firstText.size();
  ReadOptions fixed = options;
  if (fixed.separator == Separator::kDetect) fixed.separator = prepare::DetectSeparator(firstText);
  std::unique_ptr<TextTableReader> reader = NewTextReader(fixed, path, record, record->input.size);
  prepare::Sha256 hash;
  // Room for the next block taken here: memory the reading thread took
  // would stay with that thread's allocator arena after the reading.
  std::string next;
  next.reserve(kBlockRoom);
  bool nextFailed = false;
  // Whether the block holds a quote: found for the next block by the thread
  // that reads it.
  bool quotes = true, nextQuotes = true;
  size_t line = 1, hashedBytes = 0;
  for (bool first = true;; first = false) {
    const bool atEnd = std::feof(file.get()) != 0;
    // Joined when they leave the scope, also when starting one fails.
    std::jthread hasher([&hash, fresh = std::string_view(block).substr(hashedBytes)] { hash.Update(fresh); });
    std::string_view text = std::string_view(block).substr(first ? bomBytes : 0);
    if (first) {
      size_t start = 0;
      status = reader->Begin(text, &start);
      if (!status.ok()) return status;
      line += prepare::CountLineFeeds(text.substr(0, start));
      text.remove_prefix(start);
      quotes = prepare::HoldsQuotes(text);
    }
    const size_t end = atEnd ? text.size() : prepare::LastRecordEnd(text, fixed.separator, quotes);
    const std::string_view unfinished = text.substr(end);
    std::jthread nextReader;
    if (!atEnd) {
      // A record longer than a block makes the next block grow.
      nextReader = std::jthread([&, unfinished] {
        next.assign(unfinished);
        const size_t bytes = std::max(kBlockBytes, unfinished.size());
        next.resize(unfinished.size() + bytes);
        next.resize(unfinished.size() + std::fread(next.data() + unfinished.size(), 1, bytes, file.get()));
        nextFailed = std::ferror(file.get()) != 0;
        nextQuotes = prepare::HoldsQuotes(next);
      });
    }
    size_t lineFeeds = 0;
    status = reader->AddRecords(text.substr(0, end), line, quotes, &lineFeeds);
    line += lineFeeds;
    hasher.join();
    if (nextReader.joinable()) nextReader.join();
    if (!status.ok()) return status;
    if (atEnd) break;
    if (nextFailed) return Status::IoError("cannot read " + path + ": read error");
    hashedBytes = unfinished.size();
    block.swap(next);
    quotes = nextQuotes;
  }
  record->input.sha256 = hash.FinishHex();
  return reader->Finish(table);
}

}  // namespace

// Nothing is thrown across the library's boundary: a failed allocation or
// a thread that cannot be started becomes a Status.
Status ReadTableText(std::string_view text, std::string_view sourceName, const ReadOptions& options,
                     Table* table, PreparationRecord* record) {
  try {
    return ReadText(text, sourceName, options, table, record);
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory(std::string(sourceName) + ": not enough memory to read the table");
  } catch (const std::exception& failure) {
    return Status::IoError(std::string(sourceName) + ": " + failure.what());
  }
}

namespace prepare {
void MapFilesForReading(bool map) { g_mapFiles.store(map); }
}  // namespace prepare

bool AwaitInputDigest(InputFileRecord* input) {
  if (!input->pendingSha256.valid()) return true;
  try {
    input->sha256 = input->pendingSha256.get();
  } catch (...) {
    input->sha256.clear();
  }
  input->pendingSha256 = std::shared_future<std::string>();
  return !input->sha256.empty();
}

Status ReadTableFile(const std::string& path, const ReadOptions& options, Table* table,
                     PreparationRecord* record) {
  try {
    return ReadFile(path, options, table, record);
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory(path + ": not enough memory to read the table");
  } catch (const std::exception& failure) {
    return Status::IoError(path + ": " + failure.what());
  }
}

}  // namespace bcpolar
