// Which instructions the interpretation's vector loops use: the widest the
// processor has, or the portable ones, which tests can ask for so that
// both paths are held to the same bits.
#ifndef BCPOLAR_INTERPRET_VECTOR_PATHS_H_
#define BCPOLAR_INTERPRET_VECTOR_PATHS_H_

namespace bcpolar::interpret {

// True when the loops may take their AVX2 path: the processor has it and
// the portable path was not asked for.
bool UseAvx2();

// Makes the loops take the portable path (true) or the widest again
// (false). For tests; not while a computation runs.
void ForcePortablePath(bool portable);

}  // namespace bcpolar::interpret

#endif  // BCPOLAR_INTERPRET_VECTOR_PATHS_H_
