// BIOM 2.1 through the HDF5 C library: the root attributes format-version
// and shape, the id lists /sample/ids and /observation/ids, and the
// sample-major compressed sparse matrix /sample/matrix (data, indices,
// indptr).
#include "bcpolar/biom_hdf5.h"

#include <hdf5.h>

#include <cmath>
#include <limits>

#include "prepare/cell_values.h"
#include "prepare/readers.h"

namespace bcpolar {

namespace {

// Closes an HDF5 handle when it goes out of scope.
class Handle {
 public:
  // Takes ownership of id, which may be the negative result of a failed call. The close function
  // must match the kind of handle, such as H5Sclose for a dataspace.
  Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  ~Handle() {
    if (id_ >= 0) close_(id_);
  }
  // A copy would close the same id a second time.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  hid_t get() const { return id_; }
  bool ok() const { return id_ >= 0; }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

// One HDF5 file and the checked reads made on it. Open must succeed before the other reads, since
// they all use file_. Each read tests the extent that the file declares before sizing its buffer,
// and each refusal carries the path in front.
class BiomFile {
 public:
  explicit BiomFile(const std::string& path) : path_(path) {}
  ~BiomFile() {
    if (file_ >= 0) H5Fclose(file_);
  }
  BiomFile(const BiomFile&) = delete;
  BiomFile& operator=(const BiomFile&) = delete;

  Status Refuse(const std::string& message) const {
    return Status::InvalidInput(path_ + ": " + message);
  }

  Status Open() {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are reported here, not printed
    file_ = H5Fopen(path_.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file_ < 0) return Refuse("not a readable HDF5 file (damaged or truncated?)");
    return Status::OK();
  }

  // An integer array attribute of the root group.
  Status IntegerAttribute(const char* name, std::vector<long long>* values) {
    // H5Aexists gives 0 for an absent attribute and a negative value on failure; both are refused
    // here.
    if (H5Aexists(file_, name) <= 0)
      return Refuse(std::string("no \"") + name + "\" attribute: not a BIOM 2 table");
    Handle attribute(H5Aopen(file_, name, H5P_DEFAULT), H5Aclose);
    // A failed open passes -1 on to the space handle, so the single test of space covers both
    // calls.
    Handle space(attribute.ok() ? H5Aget_space(attribute.get()) : -1, H5Sclose);
    if (!space.ok()) return Refuse(std::string("cannot read the \"") + name + "\" attribute");
    hssize_t count = H5Sget_simple_extent_npoints(space.get());
    Handle type(H5Aget_type(attribute.get()), H5Tclose);
    // The count comes from the file, so it is bounded before it sizes the vector. Callers can rely
    // on at least one value but must check the exact number themselves.
    if (count < 1 || count > 16 || H5Tget_class(type.get()) != H5T_INTEGER)
      return Refuse(std::string("the \"") + name + "\" attribute is not a short list of integers");
    values->resize(static_cast<size_t>(count));
    if (H5Aread(attribute.get(), H5T_NATIVE_LLONG, values->data()) < 0)
      return Refuse(std::string("cannot read the \"") + name + "\" attribute");
    return Status::OK();
  }

  // A one-dimensional dataset of `expected` elements (any count when
  // `expected` is negative) read as `memoryType`.
  template <typename T>
  Status Numbers(const char* name, hid_t memoryType, long long expected, std::vector<T>* values) {
    Handle dataset(H5Dopen2(file_, name, H5P_DEFAULT), H5Dclose);
    if (!dataset.ok()) return Refuse(std::string("no dataset ") + name + ": not a BIOM 2 table");
    Handle space(H5Dget_space(dataset.get()), H5Sclose);
    if (!space.ok() || H5Sget_simple_extent_ndims(space.get()) != 1)
      return Refuse(std::string("the dataset ") + name + " is not a list");
    hssize_t count = H5Sget_simple_extent_npoints(space.get());
    // A negative expected switches off only the comparison of counts; a failed count query is
    // still refused.
    if (count < 0 || (expected >= 0 && count != expected))
      return Refuse(std::string("the dataset ") + name + " has " + std::to_string(count) +
                    " entries where " + std::to_string(expected) + " were expected");
    values->resize(static_cast<size_t>(count));
    // HDF5 converts the stored width and byte order to memoryType during the read. An empty list
    // is valid and skips the read, as for a matrix with no stored entries.
    if (count > 0 && H5Dread(dataset.get(), memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values->data()) < 0)
      return Refuse(std::string("cannot read the dataset ") + name + " (damaged, or not numbers)");
    return Status::OK();
  }

  // A list of strings, variable or fixed length.
  Status Strings(const char* name, size_t expected, std::vector<std::string>* strings) {
    Handle dataset(H5Dopen2(file_, name, H5P_DEFAULT), H5Dclose);
    if (!dataset.ok()) return Refuse(std::string("no dataset ") + name + ": not a BIOM 2 table");
    Handle space(H5Dget_space(dataset.get()), H5Sclose);
    Handle type(H5Dget_type(dataset.get()), H5Tclose);
    if (!space.ok() || !type.ok() || H5Tget_class(type.get()) != H5T_STRING ||
        H5Sget_simple_extent_ndims(space.get()) != 1)
      return Refuse(std::string("the dataset ") + name + " is not a list of strings");
    hssize_t count = H5Sget_simple_extent_npoints(space.get());
    if (count < 0 || static_cast<size_t>(count) != expected)
      return Refuse(std::string("the dataset ") + name + " has " + std::to_string(count) +
                    " ids where the shape says " + std::to_string(expected));
    strings->clear();
    if (count == 0) return Status::OK();
    // For variable-length strings HDF5 allocates each string itself and fills the vector with
    // pointers to them.
    if (H5Tis_variable_str(type.get()) > 0) {
      Handle memory(H5Tcopy(H5T_C_S1), H5Tclose);
      H5Tset_size(memory.get(), H5T_VARIABLE);
      // The memory type takes the character set of the file, so that the read asks for no
      // conversion between sets.
      H5Tset_cset(memory.get(), H5Tget_cset(type.get()));
      std::vector<char*> pointers(static_cast<size_t>(count), nullptr);
      if (H5Dread(dataset.get(), memory.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data()) < 0)
        return Refuse(std::string("cannot read the dataset ") + name);
      // A null pointer becomes an empty id, which keeps the list as long as the shape says.
      for (char* pointer : pointers) strings->emplace_back(pointer != nullptr ? pointer : "");
      // The ids have been copied by now, so the memory that HDF5 allocated for them can be given
      // back.
      H5Dvlen_reclaim(memory.get(), space.get(), H5P_DEFAULT, pointers.data());
      return Status::OK();
    }
    // Fixed-length strings arrive as one block, width bytes for each id: with width 6, the id at k
    // = 2 starts at byte 12.
    const size_t width = H5Tget_size(type.get());
    if (width == 0 || width > (1u << 20)) return Refuse(std::string("the dataset ") + name + " has strings of no size");
    Handle memory(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(memory.get(), width);
    std::vector<char> buffer(width * static_cast<size_t>(count));
    if (H5Dread(dataset.get(), memory.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) < 0)
      return Refuse(std::string("cannot read the dataset ") + name);
    // An id ends at its first NUL, or at the full width when it has none, and then loses its
    // trailing blanks. This handles both NUL-padded and blank-padded files: "S1" followed by two
    // blanks and two NULs becomes "S1".
    for (hssize_t k = 0; k < count; ++k) {
      const char* start = buffer.data() + static_cast<size_t>(k) * width;
      size_t length = 0;
      while (length < width && start[length] != '\0') ++length;
      while (length > 0 && start[length - 1] == ' ') --length;
      strings->emplace_back(start, length);
    }
    return Status::OK();
  }

 private:
  std::string path_;
  hid_t file_ = -1;
};

}  // namespace

// Builds the table in a local and moves it to *table only at the end, so a failure leaves the
// caller's table as it was. The record is filled in along the way and may be partly written after
// a failure.
Status ReadBiomHdf5File(const std::string& path, const ReadOptions& options, Table* table,
                        PreparationRecord* record) {
  record->format = TableFormat::kBiomHdf5;
  record->separator.clear();
  BiomFile file(path);
  Status status = file.Open();
  std::vector<long long> version, shape;
  if (status.ok()) status = file.IntegerAttribute("format-version", &version);
  if (!status.ok()) return status;
  if (version.size() != 2 || version[0] != 2 || version[1] < 0 || version[1] > 1)
    return file.Refuse("BIOM format version " + std::to_string(version[0]) +
                       (version.size() > 1 ? "." + std::to_string(version[1]) : "") +
                       " is not supported; expected 2.1 (or 2.0)");
  status = file.IntegerAttribute("shape", &shape);
  if (!status.ok()) return status;
  // The shape gives observations first and samples second, whereas the table built here has
  // samples as its rows.
  if (shape.size() != 2 || shape[0] < 0 || shape[1] < 0 || shape[0] > (1LL << 31) || shape[1] > (1LL << 31))
    return file.Refuse("the \"shape\" attribute is not two counts");
  const size_t observations = static_cast<size_t>(shape[0]), samples = static_cast<size_t>(shape[1]);
  if (observations == 0 || samples == 0)
    return file.Refuse(std::string("the table has no ") + (samples == 0 ? "samples" : "observations"));
  // Dividing keeps the test itself from overflowing, and observations is known to be nonzero here.
  // With 1,000,000 observations, up to 1,099,511 samples pass.
  if (samples > (size_t{1} << 40) / observations) return file.Refuse("the table is too large");

  Table read;
  // The kinds are input from the caller's table and must be carried over, because the final move
  // overwrites that table.
  read.rowKind = table->rowKind;
  read.columnKind = table->columnKind;
  std::vector<long long> offsets, indices;
  std::vector<double> data;
  // The reads stop at the first failure. The offsets need one entry more than there are samples,
  // to mark the end of the last one. The indices are read with an open count, which then fixes the
  // length required of the data.
  if (!(status = file.Strings("/sample/ids", samples, &read.rowNames)).ok() ||
      !(status = file.Strings("/observation/ids", observations, &read.columnNames)).ok() ||
      !(status = file.Numbers("/sample/matrix/indptr", H5T_NATIVE_LLONG,
                              static_cast<long long>(samples) + 1, &offsets)).ok() ||
      !(status = file.Numbers("/sample/matrix/indices", H5T_NATIVE_LLONG, -1, &indices)).ok() ||
      !(status = file.Numbers("/sample/matrix/data", H5T_NATIVE_DOUBLE,
                              static_cast<long long>(indices.size()), &data)).ok())
    return status;
  if (offsets.front() != 0 || offsets.back() != static_cast<long long>(data.size()))
    return file.Refuse("/sample/matrix/indptr does not span /sample/matrix/data (damaged file)");
  // A sparse matrix lists only some of the cells; those it leaves out stay 0.
  read.values.assign(samples * observations, 0.0f);
  size_t summed = 0, missing = 0;
  std::vector<size_t> lastSample(observations, 0);  // 1 + the last sample that gave the observation
  for (size_t s = 0; s < samples; ++s) {
    if (offsets[s + 1] < offsets[s])
      return file.Refuse("/sample/matrix/indptr decreases at sample " + std::to_string(s + 1) + " (damaged file)");
    // Sample s owns the entries from offsets[s] up to but not including offsets[s + 1]. Offsets 0,
    // 2, 2, 5 give the first sample entries 0 and 1, the second none, and the third entries 2 to
    // 4.
    for (long long k = offsets[s]; k < offsets[s + 1]; ++k) {
      const long long observation = indices[static_cast<size_t>(k)];
      if (observation < 0 || observation >= static_cast<long long>(observations))
        return file.Refuse("/sample/matrix/indices holds " + std::to_string(observation) +
                           ", outside the " + std::to_string(observations) + " observations (damaged file)");
      double value = data[static_cast<size_t>(k)];
      if (std::isnan(value)) {
        ++missing;
        // Under the other choices the NaN stays and makes the whole cell NaN, even if further
        // entries are added to it.
        if (options.missing == MissingValues::kZero) value = 0;
      } else if (std::fabs(value) > std::numeric_limits<float>::max()) {
        // Infinity is refused here too, being above the largest float.
        return file.Refuse("a value of sample " + prepare::Quote(read.rowNames[s]) +
                           " is beyond the range of a 4-byte real");
      }
      float& cell = read.values[s * observations + static_cast<size_t>(observation)];
      // Storing s + 1 leaves 0 to mean "not seen yet" and saves clearing the vector for each
      // sample. Every entry after the first counts, adjacent or not: three entries for one cell
      // add 2 to summed.
      if (lastSample[static_cast<size_t>(observation)] == s + 1) ++summed;
      lastSample[static_cast<size_t>(observation)] = s + 1;
      cell = static_cast<float>(static_cast<double>(cell) + value);
    }
  }
  // Refused only after the loop, so that the message can give the full number of missing values.
  if (missing > 0 && options.missing == MissingValues::kError)
    return file.Refuse(prepare::Count(missing, "value is", "values are") +
                       " missing (NaN); read them as 0 with --na zero, or leave their samples out "
                       "with --na drop-rows");
  record->summedPairs = summed;
  if (summed > 0)
    record->warnings.push_back(prepare::Count(summed, "repeated entry was", "repeated entries were") + " summed");
  // While CompleteTable runs, the record shows missing cells only if their rows are to be dropped.
  record->missingCells = options.missing == MissingValues::kDropRows ? missing : 0;
  status = prepare::CompleteTable(path, options.transpose, options.missing, {}, &read, record);
  if (!status.ok()) return status;
  // The final record gives the full count, including values that were read as 0.
  record->missingCells = missing;
  *table = std::move(read);
  return Status::OK();
}

}  // namespace bcpolar
