"""bcpolar.ordinate: one Bray-Curtis (polar) ordination of a table or of a
precomputed distance matrix."""
from __future__ import annotations

import sys
import warnings as _warnings
from typing import Any, Callable, Optional, Sequence, Union

from . import _engine
from ._input import distance_input, is_precomputed, table_input
from ._options import Ends, build_settings, parse_transforms
from ._result import OrdinationResult

ProgressFunction = Callable[[str, int], Optional[bool]]


class OrdinationError(ValueError):
    """The engine stopped the ordination on this data (negative values under
    a measure that needs non-negative data, an empty variable, a distance
    beyond the float range, ...); ``code`` is the engine's error code. A
    ValueError, as every refusal of the data is."""

    def __init__(self, message: str, code: int = 0) -> None:
        super().__init__(message)
        self.code = code


class OrdinationCancelled(Exception):
    """The progress function returned False and the run stopped."""


class BcpolarWarning(UserWarning):
    """A warning of the engine or of the data preparation (one line)."""


_engine.set_error_classes(OrdinationError, OrdinationCancelled)


class _StderrProgress:
    """progress=True: the phase and its percent on stderr, rewritten in
    place on a terminal, one line per phase otherwise."""

    def __init__(self) -> None:
        self._last = None
        self._terminal = sys.stderr.isatty()

    def __call__(self, phase: str, position: int) -> None:
        if self._terminal:
            shown = (phase, position // 10)
            if shown != self._last:
                sys.stderr.write(f"\r{phase} {position / 10:5.1f}%\x1b[K")
                sys.stderr.flush()
        elif self._last is None or phase != self._last[0]:
            sys.stderr.write(f"{phase}\n")
            sys.stderr.flush()
        self._last = (phase, position // 10)

    def finish(self) -> None:
        if self._terminal and self._last is not None:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()


def ordinate(
    table: Any = None,
    distance: Union[str, Any] = "sorensen",
    endpoints: str = "original",
    axes: int = 3,
    ends: Ends = None,
    then: str = "original",
    minimize: str = "euclidean",
    projection: str = "euclidean",
    residuals: str = "euclidean",
    column_scores: bool = True,
    transform: Union[str, Sequence[str], None] = None,
    progress: Union[bool, ProgressFunction] = False,
    *,
    sample_ids: Optional[Sequence[Any]] = None,
    feature_ids: Optional[Sequence[Any]] = None,
    drop_empty: bool = False,
    title: Optional[str] = None,
    keep_distances: bool = False,
    threads: int = 0,
) -> OrdinationResult:
    """Runs a Bray-Curtis (polar) ordination.

    Parameters
    ----------
    table : pandas.DataFrame, numpy.ndarray or biom.Table
        Sample units by features: a DataFrame indexed by sample name with
        numeric columns, a 2-D array (names from `sample_ids` and
        `feature_ids`, else S1, S2, ... and F1, F2, ...), or a biom.Table
        (its samples become the rows). Omit it when `distance` is a matrix.
    distance : str, skbio.DistanceMatrix, square DataFrame or square array
        The measure: "sorensen" (Bray-Curtis), "relative-sorensen",
        "jaccard", "euclidean", "relative-euclidean", "correlation",
        "chi-square" or "squared-euclidean"; or a precomputed distance
        matrix, which is ordinated as it is (no column scores then).
    endpoints : str
        How the endpoints of each axis are chosen: "original",
        "variance-regression", "minimum-deviation" or "subjective" (with
        `ends`).
    axes : int
        The number of axes to extract, 1 to 99.
    ends : str or list of (str, str)
        Subjective endpoints: a pair of sample names per axis, as
        ``[("A", "B"), ("C", "D")]`` or ``"A,B;C,D"``; implies
        ``endpoints="subjective"``.
    then : str
        With `ends`: the method of the axes after the subjective ones.
    minimize, projection, residuals : str
        "euclidean" or "city-block": the distance minimized by
        "minimum-deviation", the projection of the samples onto an axis, and
        the geometry of the residual distances.
    column_scores : bool
        Place the features by weighted averaging (``result.features``).
        Ignored for a precomputed matrix.
    transform : str or list of str
        Transformations applied in order before distances, as the command
        line's ``--transform``: e.g. ``"hellinger"`` or ``["sqrt",
        "wisconsin"]``.
    progress : bool or callable
        True shows the phase and its progress on stderr; a function
        ``f(phase, position)`` (position 0 to 1000) is called as the run
        advances and stops it by returning False. Ctrl-C stops a run in any
        case (KeyboardInterrupt).
    sample_ids, feature_ids : sequences of names
        The names of the rows and columns of an array.
    drop_empty : bool
        Leave out all-zero samples where the measure is undefined for them
        (they are refused otherwise).
    title : str
        The report's title, at most 80 bytes.
    keep_distances : bool
        Keep the distance matrix for ``result.distance_matrix()`` now
        instead of computing it again when asked.
    threads : int
        Threads of the computation; 0 uses the processors available. The
        result never depends on it.

    Returns
    -------
    OrdinationResult

    Raises
    ------
    ValueError
        Invalid data or options, with the engine's message (NaN, negative
        values under a measure that needs non-negative data, an all-zero
        row, fewer than 3 rows, an unknown endpoint name, ...).
    TypeError
        An input of the wrong kind (a non-numeric column, a table that is
        neither a DataFrame, an array nor a biom.Table).
    OrdinationError
        A ValueError: the engine stopped the ordination on this data (its
        error code in ``.code``).
    KeyboardInterrupt
        Ctrl-C during the run.
    """
    precomputed = is_precomputed(distance)
    options = dict(
        distance="sorensen" if precomputed else distance,
        endpoints=endpoints,
        axes=axes,
        ends=ends,
        then=then,
        minimize=minimize,
        projection=projection,
        residuals=residuals,
        column_scores=bool(column_scores) and not precomputed,
        title=title,
        threads=threads,
    )
    settings = build_settings(**options, keep_distances=keep_distances)
    if title is None:
        settings.title = "Bray-Curtis ordination"
    transforms = parse_transforms(transform)

    if precomputed:
        if table is not None:
            raise TypeError("give either a table or a precomputed distance matrix (distance=...), not both")
        if transforms:
            raise ValueError("transform applies to a table; a precomputed distance matrix is ordinated as it is")
        matrix = distance_input(distance, sample_ids)

        def run(run_settings: "_engine.Settings", callback: Any) -> dict:
            return _engine.run_distances(matrix.values, matrix.sample_ids, "plots", run_settings, callback)

        recorded = dict(options, distance="precomputed", precomputed=True, transform=[])
    else:
        if table is None:
            raise TypeError("give a table (a DataFrame, a 2-D array or a biom.Table) or distance=<a matrix>")
        data = table_input(table, sample_ids, feature_ids)

        def run(run_settings: "_engine.Settings", callback: Any) -> dict:
            return _engine.run_table(
                data.values,
                data.sample_ids,
                data.feature_ids,
                "plots",
                "species",
                run_settings,
                callback,
                transforms,
                bool(drop_empty),
            )

        recorded = dict(options, precomputed=False, transform=transforms)

    callback: Any = None
    printer = None
    if progress is True:
        callback = printer = _StderrProgress()
    elif callable(progress):
        callback = progress
    elif progress not in (False, None):
        raise TypeError("progress must be True, False or a function f(phase, position)")
    try:
        raw = run(settings, callback)
    finally:
        if printer is not None:
            printer.finish()

    def recompute_distances():
        again = build_settings(**dict(options, column_scores=False), keep_distances=True)
        again.title = settings.title
        return run(again, None)["distances"]

    result = OrdinationResult(raw, recorded, recompute_distances)
    _warn(result.warnings)
    return result


def _warn(lines: Sequence[str], shown: int = 5) -> None:
    """The engine's warnings as Python warnings: one each, or one that shows
    the first few when there are many (all of them are in result.warnings)."""
    if len(lines) <= shown:
        for text in lines:
            _warnings.warn(text, BcpolarWarning, stacklevel=3)
        return
    head = "\n  ".join(lines[:shown])
    _warnings.warn(
        f"{len(lines)} warnings; the first {shown}:\n  {head}\n(all of them in result.warnings)",
        BcpolarWarning,
        stacklevel=3,
    )
