// The choice of an axis's endpoints by the run's method, as the axis loop
// makes it: the switch to the later method after the subjective axes, the
// subjective endpoints looked up by name, the pair of the previous axis
// kept for a method below 1, the refusal of unknown methods. Exposed for a
// front that holds only a block of the rows (bcpolar-mpi), which brings its
// own choice for methods 1 to 3.
#ifndef BCPOLAR_ORDINATION_ENDPOINT_CHOICE_H_
#define BCPOLAR_ORDINATION_ENDPOINT_CHOICE_H_

#include <cstdint>
#include <functional>

#include "ordination/ordination.h"

namespace bcpolar {

enum class AxisChoice { kChosen, kNoInformation, kFailed };

// Methods 1 to 3 (`method`) for a front that holds only a block of the rows:
// the endpoints go to the state of the AxisLoopInput; on kFailed *status
// holds the code, already reported.
using MethodChooser = std::function<AxisChoice(int32_t method, int32_t* status)>;

// The endpoint method in force for axis k (1-based): the later method
// after the subjective axes.
int32_t EndpointMethodOfAxis(const RunOptions& options, int32_t k);

// The endpoints of axis k (1-based) into *input.state. On kFailed *status
// holds the code (already reported). `haveEndpoints` tells whether an
// earlier axis of this run chose endpoints. Methods 1 to 3 choose with
// ENDPOINTS on input.distances, or through `byMethod` when it is given
// (input.distances and input.axisScores are then not read).
AxisChoice ChooseAxisEndpoints(const AxisLoopInput& input, int32_t k, bool haveEndpoints,
                               int32_t* status, const MethodChooser* byMethod = nullptr);

}  // namespace bcpolar

#endif  // BCPOLAR_ORDINATION_ENDPOINT_CHOICE_H_
