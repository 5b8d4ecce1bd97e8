/*
 * Declares the figure flags on a CLI11 command and ties each one to a field of a single
 * FigureOptions. CLI11 keeps references to those fields and writes them when the command line is
 * parsed, so the object behind `options` must outlive the parse. Nothing is drawn here; the
 * function fixes only names, help texts and value labels.
 */
#include "figure_options.h"

#include <CLI/CLI.hpp>

namespace bcpolar::host {

void AddFigureOptions(CLI::App* command, FigureOptions* options, bool forPlot) {
  // Puts the default in the help text alone. A flag that is not given leaves its field as it was
  // before the parse, so this wording has to be kept in step by hand with the value that then
  // applies.
  auto fallback = [](const std::string& value) { return " (default: " + value + ")"; };
  if (forPlot) {
    command->add_option("-o,--output", options->output,
                        "Figure file; its extension (.svg, .png, .pdf) gives the format" +
                            fallback("a new OUTDIR/ordination-N.svg"))
        ->type_name("FILE");
    command->add_option("--format", options->format,
                        "Figure format, whatever the extension: svg, png, pdf" + fallback("from -o"))
        ->type_name("FORMAT");
    command->add_flag("--force", options->force, "Replace the -o file when it exists" + fallback("off"));
    command->add_option("--dpi", options->dpi, "Pixels per inch of a PNG figure" + fallback("300"))
        ->type_name("DPI");
    command->add_option("--plot-axes", options->plotAxes,
                        "Axes to plot: I,J, or I for a strip plot" + fallback("1,2"))
        ->type_name("I,J");
  } else {
    // The range is only wording: no check() is attached, so the parse itself refuses just what
    // does not convert to the field's type.
    command->add_option("--permutations", options->permutations,
                        "Permutations of the tests of the fitted variables, 0 to 1000000" + fallback("999"))
        ->type_name("N");
    command->add_option("--seed", options->seed,
                        "Seed of the permutations (a whole number), for reproducible p-values; "
                        "run.json records the seed used" + fallback("drawn at random"))
        ->type_name("S");
  }
  command->add_option("--env", options->envPath,
                      "Environmental table (CSV, first column the sample unit names): numeric "
                      "variables are fitted as vectors, the others as factors")
      ->type_name("FILE");
  // The tie to --env is told in words only; no needs() is declared, so --groups without --env gets
  // through the parse.
  command->add_option("--groups", options->groups,
                      "Variable of the --env table whose levels group the sample units (colours, "
                      "shapes, outlines)")
      ->type_name("NAME");
  command->add_option("--ellipse", options->ellipse,
                      "Outline of each group: sd, se, ci95 (ellipses as vegan's ordiellipse), "
                      "hull, none" + fallback("sd"))
      ->type_name("KIND");
  command->add_option("--labels", options->labels,
                      "Names of the sample units: auto (never overlapping), all, none, top:N" +
                          fallback("auto"))
      ->type_name("MODE");
  command->add_option("--column-labels", options->columnLabels,
                      "Names of the columns, as --labels" + fallback("auto"))
      ->type_name("MODE");
  command->add_flag("--short-labels", options->shortLabels,
                    "Show the 8-character worksheet names instead of the full names" + fallback("off"));
  command->add_option("--width", options->widthInches,
                      "Figure width in inches" + fallback("from the number of points, 6.5 to 12"))
      ->type_name("IN");
  command->add_option("--height", options->heightInches,
                      "Figure height in inches" + fallback("as the width and the data need"))
      ->type_name("IN");
}

}  // namespace bcpolar::host
