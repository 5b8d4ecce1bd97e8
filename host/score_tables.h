// rows.csv and columns.csv from the engine's floats: one line per item, one
// column per extracted axis, each score the shortest text that reads back
// as the same 4-byte float.
#ifndef BCPOLAR_HOST_SCORE_TABLES_H_
#define BCPOLAR_HOST_SCORE_TABLES_H_

#include <string>
#include <vector>

#include "bcpolar/engine.h"
#include "bcpolar/interpret.h"

namespace bcpolar::host {

// The shortest decimal text that reads back as exactly `value`.
std::string FormatFloat(float value);

// "name,axis1,...,axisN" then one line per row of the result with its name
// (as given) and its score on every axis. With `csvSafe`, names that a
// spreadsheet would take for a formula are prefixed with a quote.
std::string FormatRowScores(const Result& result, bool csvSafe);

// The same for the columns; a column without a score (NaN) has an empty
// cell.
std::string FormatColumnScores(const Result& result, bool csvSafe);

// The same with each column's Pearson r and Kendall tau with every axis
// after its scores: r1..rK, tau1..tauK (NA where undefined), one entry of
// `correlations` per column.
std::string FormatColumnScores(const Result& result, bool csvSafe,
                               const std::vector<AxisCorrelations>& correlations);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_SCORE_TABLES_H_
