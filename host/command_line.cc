/*
 * Declares the commands and options to CLI11, parses the arguments into local variables and hands
 * those to the function that carries out the chosen command. The order matters: first all commands
 * are declared, then one loop adjusts them together, then `help` and the completion script are
 * dealt with, and only then does the parse run. Leftover arguments, which the commands are told to
 * tolerate, are reported after it. Checks that CLI11 does not make come next, and the branches at
 * the end pick the command.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "bash_completion.h"
#include "help_format.h"
#include "figure_options.h"
#include "module_runner.h"
#include "report_command.h"
#include "run_command.h"
#include "usage_errors.h"
#include "version.h"

namespace bcpolar::host {

namespace {

// Text for the help only; it sets nothing. An option that is not given leaves its bound variable
// as it was, so a changed initial value needs its help text changed too.
std::string Default(const std::string& value) { return " (default: " + value + ")"; }

// Shared by --minimize, --projection and --residuals, so a geometry added to GeometryNames() shows
// up in the help of all three.
std::string GeometryList() {
  return JoinNames(GeometryNames()) + " (also cityblock, manhattan)" + Default("euclidean");
}

// Binds the two options to members of *request, which therefore has to outlive the parse. The run
// and convert commands each pass a request of their own.
void AddKindOptions(CLI::App* command, RunRequest* request) {
  command->add_option("--row-kind", request->rowKind,
                      "What a row is, for CSV input, up to 8 characters" + Default("plots"))
      ->type_name("NAME");
  command->add_option("--column-kind", request->columnKind,
                      "What a column is, for CSV input, up to 8 characters" + Default("species"))
      ->type_name("NAME");
}

}  // namespace

// CLI11 keeps references to the variables its options fill. They are therefore declared at
// function scope, where they last through app.parse and the dispatch; one moved into an inner
// block would dangle by the time it is written.
int RunCommandLine(int argc, char** argv) {
  CLI::App app{
      "bcpolar: Bray-Curtis (polar) ordination of ecological community data: a table of "
      "sample units (plots, rows) by variables (species, columns) gives a distance "
      "matrix, ordination axes drawn between endpoint sample units, the scores of "
      "every sample unit on them, a report and a plot.",
      "bcpolar"};
  // Exactly one command must be given. The last return of this function relies on it.
  app.require_subcommand(1);
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("--version", VersionText(), "Print the version and the engine's build, then exit");

  RunRequest run;
  std::string plotAxesText;
  // A reference into run, not a copy: what the options below write to choices is part of the
  // request that ExecuteRun receives.
  OrdinationChoices& choices = run.choices;
  CLI::App* runCommand = app.add_subcommand(
      "run",
      "Run an ordination of a CSV table or WK1 worksheet (DATA), or of a distance matrix "
      "(--distance-matrix FILE in place of DATA); write the report, the scores and the plot "
      "into OUTDIR");
  CLI::Option* data = runCommand->add_option(
      "DATA", run.dataPath,
      "CSV file (corner cell and column names, then one line per sample unit: "
      "name, values; comma or semicolon; blank cells are 0) or WK1 worksheet");
  // CLI11 checks required options during the parse, so the requirement has to be dropped
  // beforehand, by looking through the raw arguments. Testing for a prefix also accepts
  // --distance-matrix=FILE, while plain --distance is too short to match.
  data->type_name("FILE")->required();
  // A precomputed matrix takes the place of DATA.
  for (int k = 1; k < argc; ++k)
    if (std::string(argv[k]).rfind("--distance-matrix", 0) == 0) data->required(false);
  CLI::Option* distanceMatrix = runCommand->add_option(
      "--distance-matrix", run.distanceMatrixPath,
      "Ordinate this precomputed distance matrix in place of DATA: a labelled square .csv, or "
      "an .npy array with --names" + Default("none"));
  distanceMatrix->type_name("FILE");
  runCommand->add_option("--names", run.namesPath,
                         "The sample unit names of an .npy --distance-matrix: one per line, or "
                         "the first column of a .csv such as rows.csv" + Default("none"))
      ->type_name("FILE");
  runCommand->add_option("--distances", run.distancesPath,
                         "Also write the distance matrix of the ordination: FILE.csv (labelled "
                         "square table) or FILE.npy (float32)" + Default("none"))
      ->type_name("FILE");
  runCommand->add_flag("--csv-safe", run.csvSafe,
                       "Prefix names that begin with = + - @ with a quote in rows.csv, "
                       "columns.csv and names.csv, so spreadsheets never run them as formulas" +
                           Default("on"));
  // The callback runs during the parse and writes through a reference to run, clearing the same
  // member that --csv-safe sets.
  runCommand->add_flag_callback("--no-csv-safe", [&run] { run.csvSafe = false; },
                                "Write the names in the score tables exactly as in DATA");
  runCommand->add_option("-o,--output", run.outDirectory,
                         "Output directory, created when missing; must be empty unless --force")
      ->type_name("OUTDIR")
      ->required();
  runCommand->add_flag("--force", run.force,
                       "Run in a non-empty OUTDIR, removing the outputs of an earlier run" +
                           Default("off"));
  // Kept in a variable because --progress names it in excludes(). Giving both makes the parse
  // throw, which ends in the usage exit status.
  CLI::Option* quiet = runCommand->add_flag(
      "-q,--quiet", run.quiet,
      "Print nothing but errors and warnings: no progress line, no time estimate, no summary" +
          Default("off"));
  runCommand
      ->add_flag_callback("--progress", [&run] { run.progress = ProgressMode::kAlways; },
                          "Show the progress line even when stderr is not a terminal (by "
                          "default it is shown only on a terminal); not with --quiet")
      ->excludes(quiet);
  // The Option pointer is kept so that the range check after the parse can ask whether the option
  // was given. The initial value of run.threads is not held to that range.
  CLI::Option* threads = runCommand->add_option(
      "--threads", run.threads,
      "Use at most N threads, 1 to 1024; the results are the same on any number" +
          Default("the CPUs the process may use"));
  threads->type_name("N");
  CLI::Option* maxHours = runCommand->add_option(
      "--max-hours", run.maxHours,
      "Refuse a minimum-deviation run whose time, estimated before it starts, is more than H "
      "hours" + Default("24"));
  maxHours->type_name("H");
  runCommand->add_flag("--force-slow", run.forceSlow,
                       "Run minimum-deviation however long it is estimated to take" +
                           Default("off"));
  // The pointer lets the code tell `--distance sorensen` from no --distance at all: count() is 1
  // in the first case and 0 in the second, though the measure may be the same.
  CLI::Option* distance = runCommand->add_option(
      "--distance", choices.distance,
      "Distance measure: " + JoinNames(DistanceNames()) +
          "; formulas and aliases below" + Default("sorensen"));
  distance->type_name("MEASURE");
  CLI::Option* endpoints = runCommand->add_option(
      "--endpoints", choices.endpoints,
      "How the two endpoints of each axis are chosen: " + JoinNames(EndpointNames()) +
          "; see below" + Default("original"));
  endpoints->type_name("METHOD");
  runCommand->add_option("--minimize", choices.minimize,
                         "Distance minimized by minimum-deviation: " +
                             GeometryList())
      ->type_name("GEOMETRY");
  runCommand->add_option("--projection", choices.projection,
                         "How the sample units are placed on an axis between its endpoints: " +
                             GeometryList())
      ->type_name("GEOMETRY");
  runCommand->add_option("--residuals", choices.residuals,
                         "Geometry of the distances left for the next axis: " +
                             GeometryList())
      ->type_name("GEOMETRY");
  runCommand->add_option("--axes", choices.axes,
                         "Number of axes to extract, 1 to 99" + Default("3"))
      ->type_name("N");
  // With allow_extra_args(false) each --ends takes one argument. An option bound to a vector would
  // otherwise go on collecting words, and in `--ends A,B plots.csv` the file name would be read as
  // a second pair instead of DATA.
  runCommand->add_option("--ends", choices.ends,
                         "The two endpoint sample units of an axis; give --ends once per axis, "
                         "from axis 1 (up to 9 axes); quote a name holding a comma or semicolon "
                         "(--ends '\"Plot, 1\",B'); A,B;C,D also names two axes; implies "
                         "--endpoints subjective" + Default("none"))
      ->type_name("A,B")
      ->allow_extra_args(false);
  CLI::Option* then = runCommand->add_option(
      "--then", choices.then,
      "How the endpoints of the axes after the --ends pairs are chosen: " +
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
                         "Title of the run, up to 80 characters (the report's title line)" +
                             Default("\"Bray-Curtis ordination of\" and the DATA file name"))
      ->type_name("TEXT");
  runCommand->add_flag("--abbreviate", run.abbreviate,
                       "Make unique 8-character names from long ones: column names by genus "
                       "and epithet (\"Achillea millefolium\" -> Achimill), sample unit names "
                       "cut or numbered; writes names.csv; otherwise names are cut to 8 "
                       "characters and must stay unique" + Default("off"));
  AddKindOptions(runCommand, &run);
  AddTableReadingOptions(runCommand, &run.reading);
  // Taken as plain text and parsed after CLI11 is done, so that a bad value gets the message of
  // ParsePlotAxes. Empty text leaves run.plotAxes untouched.
  runCommand->add_option("--plot-axes", plotAxesText,
                         "Axes of ordination.svg: I,J, or I for a strip plot" + Default("1,2"))
      ->type_name("I,J");
  AddFigureOptions(runCommand, &run.figure, false);
  bool noHtml = false;
  runCommand->add_flag("--no-html", noHtml,
                       "Do not write report.html, the interactive report" + Default("written"));
  runCommand->footer(RunHelpFooter());

  // The plot command fills its own FigureOptions rather than run.figure, so the two commands share
  // option definitions but no values.
  std::string plotDirectory;
  FigureOptions figure;
  CLI::App* plotCommand = app.add_subcommand(
      "plot", "Draw the scores of an earlier run as SVG, PNG or PDF, with environmental vectors, "
              "factor centroids and groups");
  plotCommand->add_option("OUTDIR", plotDirectory, "Output directory of a finished run")
      ->type_name("DIR")
      ->required();
  AddFigureOptions(plotCommand, &figure, true);

  std::string reportDirectory, reportOutput;
  CLI::App* reportCommand = app.add_subcommand(
      "report", "Rebuild report.html, the interactive report, from the files in OUTDIR");
  reportCommand->add_option("OUTDIR", reportDirectory, "Output directory of a finished run")
      ->type_name("DIR")
      ->required();
  reportCommand->add_option("-o,--output", reportOutput,
                            "HTML file to write" + Default("OUTDIR/report.html"))
      ->type_name("FILE");

  std::string convertInput, convertOutput;
  // A whole RunRequest only so that AddKindOptions can serve this command too; just the two kinds
  // and abbreviate are read from it.
  RunRequest convert;
  CLI::App* convertCommand = app.add_subcommand(
      "convert", "Convert a table between CSV and WK1; the format of OUT follows its extension");
  convertCommand->add_option("IN", convertInput, "CSV file or WK1 worksheet")
      ->type_name("FILE")
      ->required();
  convertCommand->add_option("OUT", convertOutput, "File to write: NAME.csv or NAME.wk1")
      ->type_name("FILE")
      ->required();
  convertCommand->add_flag("--abbreviate", convert.abbreviate,
                           "Make unique 8-character names as run --abbreviate does and write them "
                           "to OUT; the mapping goes to OUT's name with .names.csv" +
                               Default("off"));
  AddKindOptions(convertCommand, &convert);

  // The initial "sorensen" is the real default of prepare's --distance and has to agree with the
  // one named in its help below.
  std::string prepareData, prepareOutput, prepareDistance = "sorensen";
  bool prepareForce = false;
  TableReading prepareReading;
  CLI::App* prepareCommand = app.add_subcommand(
      "prepare", "Read DATA and prepare it as a run would (reading options, --transform, empty rows "
                 "and columns); write the table the ordination receives as CSV");
  prepareCommand->add_option("DATA", prepareData, "Text table (CSV, TSV, ...), long table or BIOM file")
      ->type_name("FILE")
      ->required();
  prepareCommand->add_option("-o,--output", prepareOutput, "CSV file to write")->type_name("FILE")->required();
  prepareCommand->add_option("--distance", prepareDistance,
                             "The distance measure the table is prepared for (its checks of empty "
                             "rows and negative values)" + Default("sorensen"))
      ->type_name("MEASURE");
  prepareCommand->add_flag("--force", prepareForce, "Replace FILE when it exists" + Default("off"));
  AddTableReadingOptions(prepareCommand, &prepareReading);

  std::string runDirectory;
  CLI::App* runDirCommand = app.add_subcommand(
      "run-dir", "Run the module once in DIR, which holds VELTA4.TMP and WORK.WK1 already");
  runDirCommand->add_option("DIR", runDirectory, "Prepared working directory")
      ->type_name("DIR")
      ->required();

  // Unknown options are reported before missing ones, so that a mistyped
  // option is named rather than hidden behind a missing argument.
  for (CLI::App* command : app.get_subcommands({})) {
    // Passing an empty filter to get_subcommands lists every declared command, whereas calling it
    // without arguments lists the parsed ones. A command added below this loop would miss these
    // settings. With extras allowed, unknown words are collected in remaining() instead of raising
    // an error, and reportExtras reads them from there.
    command->allow_extras();
    command->formatter(app.get_formatter());
    // "Subcommands" is the group name CLI11 gives by default, so a command put in another group
    // keeps it.
    if (command->get_group() == "Subcommands") command->group("Commands");
    // Fills in only an empty footer, so the one set for run above is not overwritten.
    if (command->get_footer().empty()) command->footer(ExitStatusText());
  }
  app.footer("Run bcpolar COMMAND --help for the options of a command.\n\n" + ExitStatusText());
  // `bcpolar help [COMMAND]`, as many programs take it: the help of the
  // program or of the command.
  std::vector<char*> helpArguments;
  // Rewrites the arguments and lets the normal parse do the rest: `bcpolar help` becomes `bcpolar
  // --help`, and `bcpolar help run` becomes `bcpolar run --help`. An unknown name, as in `bcpolar
  // help foo`, becomes `bcpolar foo` and fails as that would.
  if (argc >= 2 && std::string(argv[1]) == "help" && argc <= 3) {
    // A writable array because argv holds char*, to which a string literal does not convert;
    // static so that the pointer stays valid after this block.
    static char helpFlag[] = "--help";
    bool known = argc == 2;
    for (const CLI::App* command : app.get_subcommands({}))
      known = known || command->get_name() == argv[argc - 1];
    helpArguments = {argv[0]};
    if (argc == 3) helpArguments.push_back(argv[2]);
    if (known) helpArguments.push_back(helpFlag);  // else the unknown command is named
    argc = static_cast<int>(helpArguments.size());
    // argv now points into helpArguments, which is why that vector is declared outside the block
    // and must not change before the parse has finished.
    argv = helpArguments.data();
  }
  // The bash completion script, made from the options above (installed by
  // `make install`; not listed in the help).
  if (argc == 2 && std::string(argv[1]) == "--bash-completion") {
    // Answered before the parse, which would refuse it: the flag is not declared to CLI11, and no
    // command is given.
    std::fputs(BashCompletionScript(app).c_str(), stdout);
    return kExitSuccess;
  }
  // Reports the first leftover argument of the parsed command and returns true if there was one.
  // It is used twice: after a failed parse, so that a mistyped option outranks the missing
  // argument it may have caused, and after a successful one, since allowed extras do not make the
  // parse fail.
  auto reportExtras = [&]() {
    for (CLI::App* command : app.get_subcommands({})) {
      if (!command->parsed()) continue;
      std::vector<std::string> extras = command->remaining();
      if (extras.empty()) continue;
      // A lone "-" counts as an argument, not an option: "--axs" is reported as an unknown option,
      // "-" as an unexpected argument.
      bool option = extras[0].size() > 1 && extras[0][0] == '-';
      std::fprintf(stderr, "bcpolar %s: %s \"%s\" (see bcpolar %s --help)\n",
                   command->get_name().c_str(), option ? "unknown option" : "unexpected argument",
                   extras[0].c_str(), command->get_name().c_str());
      return true;
    }
    return false;
  };
  try {
    // CLI11 throws for help and version requests too, and those exceptions derive from ParseError.
    // Their handlers must stay ahead of the general one, or asking for help would exit with the
    // usage status.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& failure) {
    if (reportExtras()) return kExitUsage;
    // Gets argc and argv as the parse saw them, after any rewriting for `help`.
    std::fprintf(stderr, "%s\n", ExplainParseError(app, failure, argc, argv).c_str());
    return kExitUsage;
  }
  if (reportExtras()) return kExitUsage;

  if (runCommand->parsed()) {
    std::string error;
    // Records whether the options were typed, which the values alone cannot show once a default
    // equals what the user gave.
    choices.endpointsGiven = endpoints->count() > 0;
    choices.thenGiven = then->count() > 0;
    if (!plotAxesText.empty() && ParsePlotAxes(plotAxesText, &run.plotAxes, &error) != 0) {
      std::fprintf(stderr, "bcpolar: %s\n", error.c_str());
      return kExitUsage;
    }
    run.html = !noHtml;
    run.distanceGiven = distance->count() > 0;
    if (threads->count() > 0 && (run.threads < 1 || run.threads > kMostThreads)) {
      std::fprintf(stderr, "bcpolar: invalid --threads %d; valid: 1 to %d\n", run.threads,
                   kMostThreads);
      return kExitUsage;
    }
    // Written as a negated range so that NaN is refused as well: both comparisons are false for
    // it. Zero, negative numbers, infinity and 1e9 itself fail too, while 0.5 passes.
    if (maxHours->count() > 0 && !(run.maxHours > 0 && run.maxHours < 1e9)) {
      std::fprintf(stderr, "bcpolar: invalid --max-hours %g; give a positive number of hours\n",
                   run.maxHours);
      return kExitUsage;
    }
    run.commandLine.assign(argv, argv + argc);
    return ExecuteRun(run);
  }
  // From here on the status returned by the command's function becomes the exit status of the
  // program.
  if (plotCommand->parsed()) return ExecuteFigure(plotDirectory, figure);
  if (prepareCommand->parsed())
    return ExecutePrepare(prepareData, prepareOutput, prepareReading, prepareDistance, prepareForce);
  if (convertCommand->parsed()) {
    return ExecuteConvert(convertInput, convertOutput, convert.rowKind, convert.columnKind,
                          convert.abbreviate);
  }
  if (reportCommand->parsed()) return ExecuteReport(reportDirectory, reportOutput);
  // Only run-dir is left at this point, as one command is required and the others have returned. A
  // new command needs its own branch above, or it would end up here with an empty runDirectory.
  return ExecuteRunDir(DefaultModulePath(), runDirectory);
}

}  // namespace bcpolar::host
