/*
 * Translates the number codes and fixed-width text of checked run options into the engine's
 * Settings by casts and comparisons, reporting no errors of its own.
 */
#include "engine_settings.h"

namespace bcpolar::host {

namespace {

template <size_t N>
std::string FieldText(const std::array<char, N>& field) {
  // Takes all N characters because the field need not end in a null, then strips blanks and nulls
  // from the end only.
  std::string text(field.data(), N);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// Every code other than 2 gives Euclidean.
Geometry GeometryOf(int32_t code) { return code == 2 ? Geometry::kCityBlock : Geometry::kEuclidean; }

}  // namespace

Settings EngineSettings(const RunOptions& options,
                        const std::vector<std::pair<std::string, std::string>>& ends) {
  Settings settings;
  settings.distance = static_cast<DistanceMeasure>(options.DistanceMeasure);
  settings.endpoints = static_cast<EndpointMethod>(options.EndpointMethod);
  // Outside 1 to 3, laterEndpoints keeps the value that Settings starts with.
  if (options.LaterEndpointMethod >= 1 && options.LaterEndpointMethod <= 3)
    settings.laterEndpoints = static_cast<EndpointMethod>(options.LaterEndpointMethod);
  settings.minimize = GeometryOf(options.DistanceMinimized);
  settings.projection = GeometryOf(options.ProjectionGeometry);
  settings.residuals = GeometryOf(options.ResidualGeometry);
  settings.axes = options.NumberOfAxes;
  // The pairs matter to method 4 only; otherwise `ends` is ignored.
  if (options.EndpointMethod == 4) settings.ends = ends;
  settings.columnScores = options.ColumnScores == 2;
  settings.printDistances = options.WriteDistanceMatrix == 2;
  settings.residualMatrixAxis = options.ResidualMatrixAxis;
  settings.title = FieldText(options.Title);
  settings.versionText = FieldText(options.VersionText);
  return settings;
}

}  // namespace bcpolar::host
