// The names of the engine's choices (distance measures, endpoint methods,
// geometries) as every front spells them, with the other names users know
// them by. The command line, R and Python all read these tables, so a name
// one front accepts, every front accepts.
#ifndef BCPOLAR_CHOICES_H_
#define BCPOLAR_CHOICES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bcpolar {

// One valid value of a named option: its name, the other names it is
// accepted by, and what it does, in one line for help texts.
struct NamedChoice {
  std::string name;
  std::vector<std::string> aliases;
  std::string summary;
};

// The choices of each option in the order of the engine's codes: the first
// is code 1 (DistanceMeasure, EndpointMethod, Geometry of engine.h).
const std::vector<NamedChoice>& DistanceChoices();
const std::vector<NamedChoice>& EndpointChoices();  // original ... subjective
const std::vector<NamedChoice>& GeometryChoices();  // euclidean, city-block

// The code (from 1) of `value` among `choices`: its name or an alias, with
// letter case ignored and '_' and ' ' read as '-' ("Bray_Curtis" is
// sorensen). 0 when nothing matches.
int32_t FindChoice(const std::vector<NamedChoice>& choices, std::string_view value);

}  // namespace bcpolar

#endif  // BCPOLAR_CHOICES_H_
