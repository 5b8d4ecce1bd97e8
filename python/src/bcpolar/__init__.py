"""bcpolar: Bray-Curtis (polar) ordination for pandas, numpy, biom and
scikit-bio users.

    >>> import pandas as pd, bcpolar
    >>> dune = pd.read_csv("examples/dune.csv", index_col=0)
    >>> result = bcpolar.ordinate(dune)          # Sorensen, original endpoints, 3 axes
    >>> result.samples.head()                    # scores, one column per axis
    >>> result.plot()                            # matplotlib
    >>> result.to_skbio()                        # skbio.OrdinationResults for emperor

The computation is the bcpolar engine, compiled into this package from the
same sources as the command line, so both give the same floats.
"""
from . import _engine
from ._ordinate import BcpolarWarning, OrdinationCancelled, OrdinationError, ordinate
from ._options import DISTANCES, ENDPOINTS, GEOMETRIES
from ._plot import plot
from ._result import OrdinationResult

__version__ = _engine.version()

DISTANCE_MEASURES = tuple(DISTANCES)
ENDPOINT_METHODS = tuple(ENDPOINTS)
GEOMETRY_NAMES = tuple(GEOMETRIES)


def build_description() -> str:
    """The engine's build: version, compiler and the distance kernel's
    instruction set on this processor."""
    return _engine.build_description()


__all__ = [
    "ordinate",
    "plot",
    "OrdinationResult",
    "OrdinationError",
    "OrdinationCancelled",
    "BcpolarWarning",
    "DISTANCE_MEASURES",
    "ENDPOINT_METHODS",
    "GEOMETRY_NAMES",
    "build_description",
]
