#include "command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "module_runner.h"
#include "run_command.h"

namespace bcpolar::host {

namespace {

bool IsCommandName(const std::string& word) {
  return word == "run" || word == "plot" || word == "convert" || word == "run-dir";
}

std::string Default(const std::string& value) { return " (default: " + value + ")"; }

void AddKindOptions(CLI::App* command, RunRequest* request) {
  command->add_option("--row-kind", request->rowKind,
                      "What a row is, for CSV input, up to 8 characters" + Default("plots"))
      ->type_name("NAME");
  command->add_option("--column-kind", request->columnKind,
                      "What a column is, for CSV input, up to 8 characters" + Default("species"))
      ->type_name("NAME");
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CLI::App app{
      "bcpolar: Bray-Curtis (polar) ordination of ecological community data.\n"
      "Exit status: 0 success, 1 the ordination failed, 2 bad arguments or input,\n"
      "130 interrupted (Ctrl-C).",
      "bcpolar"};
  app.require_subcommand(1);
  app.get_formatter()->column_width(34);

  RunRequest run;
  std::string plotAxesText;
  OrdinationChoices& choices = run.choices;
  CLI::App* runCommand = app.add_subcommand(
      "run", "Run an ordination of a CSV table or WK1 worksheet; write the report, the scores and the plot into OUTDIR");
  runCommand->add_option("DATA", run.dataPath,
                         "CSV file (corner cell and column names, then one line per sample unit: "
                         "name, values; comma or semicolon; blank cells are 0) or WK1 worksheet")
      ->type_name("FILE");
  runCommand->add_option("-o,--output", run.outDirectory,
                         "Output directory, created when missing; must be empty unless --force")
      ->type_name("OUTDIR");
  runCommand->add_flag("--force", run.force,
                       "Run in a non-empty OUTDIR, removing the outputs of an earlier run" +
                           Default("off"));
  CLI::Option* distance = runCommand->add_option(
      "--distance", choices.distance,
      "Distance measure: " + JoinNames(DistanceNames()) + Default("sorensen"));
  distance->type_name("MEASURE");
  CLI::Option* endpoints = runCommand->add_option(
      "--endpoints", choices.endpoints,
      "Endpoint selection: " + JoinNames(EndpointNames()) + Default("original"));
  endpoints->type_name("METHOD");
  runCommand->add_option("--minimize", choices.minimize,
                         "Distance minimized by minimum-deviation: " + JoinNames(GeometryNames()) +
                             Default("euclidean"))
      ->type_name("GEOMETRY");
  runCommand->add_option("--projection", choices.projection,
                         "Projection geometry: " + JoinNames(GeometryNames()) + Default("euclidean"))
      ->type_name("GEOMETRY");
  runCommand->add_option("--residuals", choices.residuals,
                         "Geometry of the residual distances: " + JoinNames(GeometryNames()) +
                             Default("euclidean"))
      ->type_name("GEOMETRY");
  runCommand->add_option("--axes", choices.axes,
                         "Number of axes to extract, 1 to 99" + Default("3"))
      ->type_name("N");
  runCommand->add_option("--ends", choices.ends,
                         "Subjective endpoints, one pair of sample unit names per axis (up to 9); "
                         "implies --endpoints subjective" + Default("none"))
      ->type_name("A,B[;C,D...]");
  CLI::Option* then = runCommand->add_option(
      "--then", choices.then,
      "Endpoint selection for the axes after the subjective ones: " +
          JoinNames(LaterEndpointNames()) + Default("original"));
  then->type_name("METHOD");
  runCommand->add_flag("--print-distances", choices.printDistances,
                       "Print the distance matrix in the report" + Default("off"));
  runCommand->add_option("--residual-matrix", choices.residualMatrixAxis,
                         "Print the residual distance matrix after this axis" + Default("none"))
      ->type_name("AXIS");
  runCommand->add_flag("--column-scores", choices.columnScores,
                       "Compute weighted-average scores of the columns (columns.csv, plotted)" +
                           Default("off"));
  runCommand->add_option("--title", choices.title,
                         "Title of the run, up to 80 characters" +
                             Default("\"Bray-Curtis ordination of\" and the DATA file name"))
      ->type_name("TEXT");
  runCommand->add_flag("--abbreviate", run.abbreviate,
                       "Abbreviate long names to unique 8-character names (\"Achillea "
                       "millefolium\" -> Achimill) and write names.csv; otherwise names are cut "
                       "to 8 characters and must stay unique" + Default("off"));
  AddKindOptions(runCommand, &run);
  runCommand->add_option("--plot-axes", plotAxesText,
                         "Axes of ordination.svg: I,J, or I for a strip plot" + Default("1,2"))
      ->type_name("I,J");

  std::string plotDirectory, plotOutput, plotAxesForPlot;
  CLI::App* plotCommand =
      app.add_subcommand("plot", "Redraw the plot of an earlier run from the files in OUTDIR");
  plotCommand->add_option("OUTDIR", plotDirectory, "Output directory of a finished run")
      ->type_name("DIR");
  plotCommand->add_option("-o,--output", plotOutput,
                          "SVG file to write" + Default("OUTDIR/ordination.svg"))
      ->type_name("FILE");
  plotCommand->add_option("--plot-axes", plotAxesForPlot,
                          "Axes to plot: I,J, or I for a strip plot" + Default("1,2"))
      ->type_name("I,J");

  std::string convertInput, convertOutput;
  RunRequest convert;
  CLI::App* convertCommand = app.add_subcommand(
      "convert", "Convert a table between CSV and WK1; the format of OUT follows its extension");
  convertCommand->add_option("IN", convertInput, "CSV file or WK1 worksheet")->type_name("FILE");
  convertCommand->add_option("OUT", convertOutput, "File to write: NAME.csv or NAME.wk1")
      ->type_name("FILE");
  convertCommand->add_flag("--abbreviate", convert.abbreviate,
                           "Abbreviate long names to unique 8-character names for a WK1 file" +
                               Default("off"));
  AddKindOptions(convertCommand, &convert);

  std::string runDirectory;
  CLI::App* runDirCommand = app.add_subcommand(
      "run-dir", "Run the module once in DIR, which holds VELTA4.TMP and WORK.WK1 already");
  runDirCommand->add_option("DIR", runDirectory, "Prepared working directory")->type_name("DIR");

  // Unknown options are reported before missing ones, so that a mistyped
  // option is named rather than hidden behind a missing argument.
  for (CLI::App* command : {runCommand, plotCommand, convertCommand, runDirCommand})
    command->allow_extras();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& failure) {
    std::string message = failure.what();
    if (argc <= 1)
      message = "no command given; use bcpolar run, plot, convert or run-dir";
    else if (argv[1][0] != '-' && !IsCommandName(argv[1]))
      message = "unknown command \"" + std::string(argv[1]) + "\"; use run, plot, convert or run-dir";
    std::fprintf(stderr, "bcpolar: %s (see bcpolar --help)\n", message.c_str());
    return kExitUsage;
  }

  for (CLI::App* command : {runCommand, plotCommand, convertCommand, runDirCommand}) {
    if (!command->parsed()) continue;
    std::vector<std::string> extras = command->remaining();
    if (!extras.empty()) {
      bool option = extras[0].size() > 1 && extras[0][0] == '-';
      std::fprintf(stderr, "bcpolar %s: %s \"%s\" (see bcpolar %s --help)\n",
                   command->get_name().c_str(), option ? "unknown option" : "unexpected argument",
                   extras[0].c_str(), command->get_name().c_str());
      return kExitUsage;
    }
  }
  auto missing = [](const char* command, const char* what) {
    std::fprintf(stderr, "bcpolar %s: %s is required (see bcpolar %s --help)\n", command, what,
                 command);
    return kExitUsage;
  };

  if (runCommand->parsed()) {
    if (run.dataPath.empty()) return missing("run", "DATA");
    if (run.outDirectory.empty()) return missing("run", "-o OUTDIR");
    std::string error;
    choices.endpointsGiven = endpoints->count() > 0;
    choices.thenGiven = then->count() > 0;
    if (!plotAxesText.empty() && ParsePlotAxes(plotAxesText, &run.plotAxes, &error) != 0) {
      std::fprintf(stderr, "bcpolar: %s\n", error.c_str());
      return kExitUsage;
    }
    return ExecuteRun(run, DefaultModulePath());
  }
  if (plotCommand->parsed()) {
    if (plotDirectory.empty()) return missing("plot", "OUTDIR");
    PlotAxes axes;
    std::string error;
    if (!plotAxesForPlot.empty() && ParsePlotAxes(plotAxesForPlot, &axes, &error) != 0) {
      std::fprintf(stderr, "bcpolar: %s\n", error.c_str());
      return kExitUsage;
    }
    return ExecutePlot(plotDirectory, plotOutput, axes);
  }
  if (convertCommand->parsed()) {
    if (convertInput.empty() || convertOutput.empty()) return missing("convert", "IN OUT");
    return ExecuteConvert(convertInput, convertOutput, convert.rowKind, convert.columnKind,
                          convert.abbreviate);
  }
  if (runDirectory.empty()) return missing("run-dir", "DIR");
  std::string error;
  if (RunModuleInDirectory(DefaultModulePath(), runDirectory, &error) != 0) {
    std::fprintf(stderr, "bcpolar: %s\n", error.c_str());
    return kExitUsage;
  }
  return kExitSuccess;
}

}  // namespace bcpolar::host
