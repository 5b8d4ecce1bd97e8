// The run context that tests of single routines hand them: failure reports
// rewrite VELTA.ERR in the working directory, as the module's do, and the
// gauge, the threads and the distance kernel are what the test set last.
#ifndef BCPOLAR_TESTS_SUPPORT_TEST_RUN_H_
#define BCPOLAR_TESTS_SUPPORT_TEST_RUN_H_

#include <cstdint>
#include <memory>

#include "base/gauge.h"
#include "base/run_context.h"
#include "errors/error_report.h"
#include "base/ordination_state.h"

namespace bcpolar::testing {

inline RunContext* TestRun() {
  static ErrorFileSink errors;
  static RunContext run = [] {
    RunContext context;
    context.errors = &errors;
    return context;
  }();
  return &run;
}

// The running values of the ordination that the tests' axes share.
inline OrdinationState& TestState() {
  static OrdinationState state;
  return state;
}

// Makes the test run's gauge call `binding` (an empty one: no gauge).
inline void BindGauge(const GaugeBinding& binding) {
  static std::unique_ptr<FunctionGauge> gauge;
  gauge = std::make_unique<FunctionGauge>(binding);
  TestRun()->gauge = gauge.get();
}

// A positive count forces that many threads on every loop; 0 lets the
// size of the work decide.
inline void SetTestThreads(int32_t threads) {
  TestRun()->threads = threads > 0 ? threads : 0;
  TestRun()->forceThreads = threads > 0;
}

inline void SetTestDistanceKernel(DistanceKernel kernel, int32_t threads) {
  TestRun()->distanceKernel = kernel;
  SetTestThreads(threads);
}

}  // namespace bcpolar::testing

#endif  // BCPOLAR_TESTS_SUPPORT_TEST_RUN_H_
