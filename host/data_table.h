// The community table that the command line hands to the module: sample
// units (rows) by variables (columns), with their names and the two kind
// names that the worksheet carries.
#ifndef BCPOLAR_HOST_DATA_TABLE_H_
#define BCPOLAR_HOST_DATA_TABLE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace bcpolar::host {

struct DataTable {
  std::vector<std::string> rowNames;     // one per sample unit, in file order
  std::vector<std::string> columnNames;  // one per variable, in file order
  std::vector<double> values;            // row-major: rowCount() x columnCount()
  std::string rowKind = "plots";         // what a row is (worksheet cell B1)
  std::string columnKind = "species";    // what a column is (worksheet cell B2)

  size_t rowCount() const { return rowNames.size(); }
  size_t columnCount() const { return columnNames.size(); }
  double at(size_t row, size_t column) const { return values[row * columnNames.size() + column]; }
};

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_DATA_TABLE_H_
