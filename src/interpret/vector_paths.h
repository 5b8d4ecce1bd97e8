// Which instructions the interpretation's vector loops use: the widest the
// processor has, or narrower ones, which tests can ask for so that every
// path is held to the same bits.
#ifndef BCPOLAR_INTERPRET_VECTOR_PATHS_H_
#define BCPOLAR_INTERPRET_VECTOR_PATHS_H_

namespace bcpolar::interpret {

// The paths, narrowest first.
enum class VectorPath { kPortable = 0, kAvx2 = 1, kAvx512 = 2 };

// True when the loops may take their AVX2 path: the processor has it and
// no narrower path was asked for.
bool UseAvx2();

// The same for the AVX-512 (AVX512F) path.
bool UseAvx512();

// Makes the loops take at most `widest` (the processor's widest when it
// has less). For tests; not while a computation runs.
void ForceVectorPath(VectorPath widest);

// ForceVectorPath(kPortable) when true, the widest again when false.
void ForcePortablePath(bool portable);

}  // namespace bcpolar::interpret

#endif  // BCPOLAR_INTERPRET_VECTOR_PATHS_H_
