"""Tables and distance matrices from pandas, numpy, biom and scikit-bio,
turned into the float32 arrays and names the engine takes."""
from __future__ import annotations

from dataclasses import dataclass
from typing import Any, List, Optional, Sequence

import numpy as np
import pandas as pd

FLOAT32_MAX = float(np.finfo(np.float32).max)
MINIMUM_ROWS = 3  # as the command line: fewer sample units make no ordination


@dataclass
class TableInput:
    """A table of sample units (rows) by features (columns)."""

    values: np.ndarray  # float32, C-contiguous, samples x features
    sample_ids: List[str]
    feature_ids: List[str]


@dataclass
class DistanceInput:
    """A precomputed square distance matrix among the sample units."""

    values: np.ndarray  # float32, C-contiguous, n x n
    sample_ids: List[str]


def _is_biom_table(obj: Any) -> bool:
    return type(obj).__module__.split(".")[0] == "biom" and hasattr(obj, "matrix_data")


def _is_skbio_distance_matrix(obj: Any) -> bool:
    return type(obj).__module__.split(".")[0] == "skbio" and hasattr(obj, "ids") and hasattr(obj, "data")


def _names(values: Sequence[Any], what: str) -> List[str]:
    return [str(value) for value in values]


def _default_ids(prefix: str, count: int) -> List[str]:
    return [f"{prefix}{i + 1}" for i in range(count)]


def _given_ids(ids: Optional[Sequence[Any]], count: int, what: str, prefix: str) -> List[str]:
    if ids is None:
        return _default_ids(prefix, count)
    if isinstance(ids, str):
        raise TypeError(f"{what} must be a sequence of names, not a string")
    names = _names(list(ids), what)
    if len(names) != count:
        raise ValueError(f"{what} holds {len(names)} names for {count} {'rows' if prefix == 'S' else 'columns'}")
    return names


def _to_float32(values: np.ndarray, row_ids: List[str], column_ids: List[str], what: str) -> np.ndarray:
    """float32 values, refusing finite values beyond the float32 range (they
    would become infinities) with the cell that holds the first of them."""
    if values.dtype == np.float32:
        return np.ascontiguousarray(values)
    if values.dtype.kind == "f" and values.size:
        too_large = np.isfinite(values) & (np.abs(values) > FLOAT32_MAX)
        if too_large.any():
            i, j = map(int, np.argwhere(too_large)[0])
            count = int(too_large.sum())
            more = f" ({count - 1} more)" if count > 1 else ""
            raise ValueError(
                f"{what}: the value {values[i, j]!r} of sample {row_ids[i]!r}, "
                f"{'feature' if what == 'the table' else 'sample'} {column_ids[j]!r} is beyond the "
                f"range of a 4-byte float (largest {FLOAT32_MAX:.6g}){more}"
            )
    return np.ascontiguousarray(values, dtype=np.float32)


def _numeric_array(array: np.ndarray, what: str) -> np.ndarray:
    if array.ndim != 2:
        raise ValueError(f"{what} must be 2-D (samples x features); got {array.ndim} dimension(s)")
    if array.dtype.kind not in "biuf":
        raise TypeError(f"{what} must hold numbers; got values of type {array.dtype}")
    return array


def _frame_values(frame: pd.DataFrame) -> np.ndarray:
    non_numeric = [
        str(name)
        for name, dtype in frame.dtypes.items()
        if not (pd.api.types.is_numeric_dtype(dtype) and not pd.api.types.is_complex_dtype(dtype))
    ]
    if non_numeric:
        shown = ", ".join(repr(name) for name in non_numeric[:5])
        more = f" and {len(non_numeric) - 5} more" if len(non_numeric) > 5 else ""
        raise TypeError(
            f"the table's column(s) {shown}{more} are not numeric; drop them "
            "(table.drop(columns=[...])) or make the names column the index (table.set_index(...))"
        )
    # Nullable integer and float columns hold pd.NA: NaN for the engine,
    # which refuses it by name.
    return frame.to_numpy(dtype=np.float64, na_value=np.nan) if len(frame.columns) else np.zeros(
        (len(frame.index), 0)
    )


def table_input(table: Any, sample_ids: Optional[Sequence[Any]], feature_ids: Optional[Sequence[Any]]) -> TableInput:
    """The engine's table from a DataFrame, a 2-D array or a biom.Table."""
    if isinstance(table, pd.DataFrame):
        if sample_ids is not None or feature_ids is not None:
            raise TypeError("sample_ids and feature_ids go with a numpy array; a DataFrame names its rows and columns itself")
        rows, columns = _names(table.index, "index"), _names(table.columns, "columns")
        values = _frame_values(table)
    elif _is_biom_table(table):
        if sample_ids is not None or feature_ids is not None:
            raise TypeError("sample_ids and feature_ids go with a numpy array; a biom.Table names its samples and observations itself")
        # BIOM holds observations x samples; the ordination's rows are the samples.
        rows = _names(table.ids(axis="sample"), "sample ids")
        columns = _names(table.ids(axis="observation"), "observation ids")
        values = np.asarray(table.matrix_data.T.toarray(), dtype=np.float64)
    elif _is_skbio_distance_matrix(table):
        raise TypeError("a DistanceMatrix is a precomputed distance: bcpolar.ordinate(distance=dm)")
    elif isinstance(table, (np.ndarray, list, tuple)) or hasattr(table, "__array__"):
        values = _numeric_array(np.asarray(table), "the table")
        rows = _given_ids(sample_ids, values.shape[0], "sample_ids", "S")
        columns = _given_ids(feature_ids, values.shape[1], "feature_ids", "F")
    else:
        raise TypeError(
            "table must be a pandas DataFrame (samples as rows), a 2-D numpy array or a biom.Table; "
            f"got {type(table).__name__}"
        )
    _check_size(len(rows), "the table")
    return TableInput(_to_float32(values, rows, columns, "the table"), rows, columns)


def _check_size(rows: int, what: str) -> None:
    if rows < MINIMUM_ROWS:
        raise ValueError(
            f"{what} holds {rows} sample unit{'' if rows == 1 else 's'}; an ordination needs at least {MINIMUM_ROWS}"
        )


def is_precomputed(distance: Any) -> bool:
    """Whether `distance` is a matrix rather than the name of a measure."""
    return not isinstance(distance, str)


def distance_input(distance: Any, sample_ids: Optional[Sequence[Any]]) -> DistanceInput:
    """The engine's distance input from an skbio.DistanceMatrix, a square
    DataFrame (index and columns the same names) or a square array."""
    if _is_skbio_distance_matrix(distance):
        if sample_ids is not None:
            raise TypeError("sample_ids go with a numpy array; a DistanceMatrix names its samples itself")
        names = _names(distance.ids, "ids")
        values = np.asarray(distance.data, dtype=np.float64)
    elif isinstance(distance, pd.DataFrame):
        if sample_ids is not None:
            raise TypeError("sample_ids go with a numpy array; a DataFrame names its rows itself")
        names = _names(distance.index, "index")
        if _names(distance.columns, "columns") != names:
            raise ValueError(
                "the distance matrix's columns must be its index, in the same order (a square matrix "
                "labelled with the sample names)"
            )
        values = _frame_values(distance)
    elif isinstance(distance, (np.ndarray, list, tuple)) or hasattr(distance, "__array__"):
        values = _numeric_array(np.asarray(distance), "the distance matrix")
        names = _given_ids(sample_ids, values.shape[0], "sample_ids", "S")
    else:
        raise TypeError(
            "distance must be the name of a measure, an skbio.DistanceMatrix, a square DataFrame or "
            f"a square 2-D array; got {type(distance).__name__}"
        )
    if values.ndim != 2 or values.shape[0] != values.shape[1]:
        raise ValueError(f"the distance matrix must be square; got shape {tuple(values.shape)}")
    _check_size(len(names), "the distance matrix")
    return DistanceInput(_to_float32(values, names, names, "the distance matrix"), names)
