// How long a minimum-deviation run will take, said before it starts: the
// method examines every pair of sample units against every sample unit,
// n^3/2 steps per axis.
#ifndef BCPOLAR_HOST_RUN_ESTIMATE_H_
#define BCPOLAR_HOST_RUN_ESTIMATE_H_

#include <cstddef>
#include <string>

namespace bcpolar::host {

// Steps of the minimum-deviation search one thread does in a second
// (bench/RESULTS.md: method 3 at N = 800 takes 1330 ms on one thread, 1.9e8
// steps a second; 2.2e8 to 2.6e8 were measured at N = 1000).
constexpr double kDeviationStepsPerThreadSecond = 2.0e8;

// The share of a processor each of `threads` threads can expect on
// `processors` processors when `loadAverage` other tasks are runnable: 1 on
// an idle machine, less on a busy one.
double ProcessorShare(int threads, int processors, double loadAverage);

// The estimated seconds of one minimum-deviation axis of `rows` sample
// units on `threads` threads, each with `share` of a processor.
double MinimumDeviationSecondsPerAxis(size_t rows, int threads, double share = 1.0);

// The note printed before a run whose `axes` minimum-deviation axes will
// take more than `thresholdSeconds` in all ("minimum-deviation on 3000
// sample units: about 0:05 per axis on 15 threads (1.4e+10 steps each),
// about 0:14 for 3 axes; Ctrl-C stops it"); empty below it. A
// `share` below 0.9 adds that the machine is busy, with `loadAverage`.
std::string MinimumDeviationNote(size_t rows, int axes, int threads, double share = 1.0,
                                 double loadAverage = 0, double thresholdSeconds = 2.0);

// The longest a minimum-deviation run may be estimated to take unless
// --force-slow is given (--max-hours).
inline constexpr double kDefaultMaxHours = 24.0;

// Why a run whose `axes` minimum-deviation axes of `rows` sample units are
// estimated (as in MinimumDeviationNote) to take more than `maxHours` is
// refused, with the estimate and the ways to go on; empty when it is
// within the limit.
std::string MinimumDeviationRefusal(size_t rows, int axes, int threads, double share,
                                    double loadAverage, double maxHours);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_RUN_ESTIMATE_H_
