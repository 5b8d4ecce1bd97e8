"""The result of an ordination as pandas objects, and its conversion to
scikit-bio's OrdinationResults."""
from __future__ import annotations

from typing import Any, Callable, Dict, List, Optional, Tuple

import numpy as np
import pandas as pd

from ._options import METHOD_NAMES

STATISTICS_COLUMNS = [
    "method",
    "first_endpoint",
    "second_endpoint",
    "endpoint_distance",
    "regression_coefficient",
    "first_endpoint_variance",
    "deviation_sum",
    "residual_sum_of_squares",
    "percent",
    "cumulative_percent",
]


def axis_names(count: int) -> List[str]:
    return [f"Axis{k + 1}" for k in range(count)]


class OrdinationResult:
    """One Bray-Curtis (polar) ordination.

    Every number is the engine's float32 value, held as float32: compare
    with the command line's ``rows.csv`` after ``astype("float32")``.

    Attributes
    ----------
    samples : pandas.DataFrame
        The scores of the sample units, indexed by name, one column per
        extracted axis (``Axis1``, ``Axis2``, ...).
    features : pandas.DataFrame or None
        The weighted-average scores of the features (columns of the table),
        NaN where a feature has no score; None without column scores or for a
        precomputed distance matrix.
    percent, cumulative_percent : pandas.Series
        The percent of the original distance matrix that each axis explains,
        and its running total, indexed by axis.
    endpoints : pandas.DataFrame
        The two endpoint sample units of each axis (columns ``first``,
        ``second``).
    statistics : pandas.DataFrame
        Per axis: the endpoint method in force, the endpoints, the distance
        between them when chosen, the variance-regression and
        minimum-deviation statistics, the residual sum of squares and the
        percents.
    report : str
        The report, as the command line's RESULT.TXT.
    warnings : list of str
        The engine's warnings, one line each.
    all_information_extracted : bool
        True when the engine stopped before the requested number of axes
        because no information was left.
    original_sum_of_squares : numpy.float32
    double_precision_sums : list of str
        The running sums that were carried in double precision because their
        float chain drifted.
    row_graph, column_graph : str
        The graph files' texts (GRAPHROW.GPH, GRAPHCOL.GPH).
    settings : dict
        The options of the run, by name.
    """

    def __init__(
        self,
        raw: Dict[str, Any],
        settings: Dict[str, Any],
        recompute_distances: Optional[Callable[[], np.ndarray]] = None,
    ) -> None:
        names = list(raw["row_names"])
        axes = axis_names(raw["row_scores"].shape[1])
        self.settings = dict(settings)
        self.samples = pd.DataFrame(raw["row_scores"], index=pd.Index(names, name="sample"), columns=axes)
        if raw["column_scores"] is not None:
            self.features: Optional[pd.DataFrame] = pd.DataFrame(
                raw["column_scores"], index=pd.Index(list(raw["column_names"]), name="feature"), columns=axes
            )
        else:
            self.features = None
        axis_index = pd.Index(axes, name="axis")
        self.percent = pd.Series(raw["percent"], index=axis_index, name="percent")
        self.cumulative_percent = pd.Series(raw["cumulative_percent"], index=axis_index, name="cumulative_percent")
        first = [names[i] for i in raw["first_endpoints"]]
        second = [names[i] for i in raw["second_endpoints"]]
        self.endpoints = pd.DataFrame({"first": first, "second": second}, index=axis_index)
        self.statistics = pd.DataFrame(
            {
                "method": [METHOD_NAMES.get(int(code), str(int(code))) for code in raw["methods"]],
                "first_endpoint": first,
                "second_endpoint": second,
                "endpoint_distance": raw["endpoint_distance"],
                "regression_coefficient": raw["regression_coefficient"],
                "first_endpoint_variance": raw["first_endpoint_variance"],
                "deviation_sum": raw["deviation_sum"],
                "residual_sum_of_squares": raw["residual_sum_of_squares"],
                "percent": raw["percent"],
                "cumulative_percent": raw["cumulative_percent"],
            },
            index=axis_index,
            columns=STATISTICS_COLUMNS,
        )
        self.report: str = raw["report"]
        self.warnings: List[str] = list(raw["warnings"])
        self.all_information_extracted: bool = bool(raw["all_information_extracted"])
        self.original_sum_of_squares = np.float32(raw["original_sum_of_squares"][0])
        self.double_precision_sums: List[str] = list(raw["double_precision_sums"])
        self.row_graph: str = raw["row_graph"]
        self.column_graph: str = raw["column_graph"]
        self.sample_labels: List[str] = list(raw["row_labels"])
        self.feature_labels: List[str] = list(raw["column_labels"])
        self._distances: Optional[np.ndarray] = raw.get("distances")
        self._recompute_distances = recompute_distances

    @property
    def proportion_explained(self) -> pd.Series:
        """The percent of each axis as a proportion (0 to 1), as
        scikit-bio's OrdinationResults holds it."""
        return (self.percent / np.float32(100)).rename("proportion_explained")

    @property
    def axis_count(self) -> int:
        """The number of axes extracted."""
        return self.samples.shape[1]

    def distance_matrix(self, skbio: bool = False) -> Any:
        """The distance matrix the ordination started from (before any axis),
        float32, labelled with the sample names.

        It is kept only when asked for (``ordinate(..., keep_distances=True)``);
        otherwise the first call runs the engine again to compute it. Returns a
        square DataFrame, or an ``skbio.DistanceMatrix`` with ``skbio=True``.
        """
        if self._distances is None:
            if self._recompute_distances is None:
                raise ValueError("this result holds no distance matrix and cannot compute one")
            self._distances = self._recompute_distances()
        names = list(self.samples.index)
        if skbio:
            from skbio import DistanceMatrix

            return DistanceMatrix(self._distances.astype(np.float64), ids=names)
        return pd.DataFrame(self._distances, index=pd.Index(names, name="sample"), columns=names)

    def to_skbio(self) -> Any:
        """The ordination as an ``skbio.OrdinationResults``, for emperor, QIIME 2
        and scikit-bio's plotting.

        ``samples`` and ``features`` are the scores (as float64, exact),
        ``proportion_explained`` the percents as proportions. A polar ordination
        has no eigenvalues; ``eigvals`` holds the proportion explained of each
        axis, which is what emperor and scikit-bio order and label axes by.
        """
        from skbio import OrdinationResults

        proportion = self.proportion_explained.astype(np.float64)
        proportion.index = list(proportion.index)
        samples = self.samples.astype(np.float64)
        samples.index = list(samples.index)
        features = None
        if self.features is not None:
            features = self.features.astype(np.float64)
            features.index = list(features.index)
        return OrdinationResults(
            short_method_name="BC",
            long_method_name="Bray-Curtis (polar) ordination",
            eigvals=pd.Series(proportion.to_numpy(), index=proportion.index),
            samples=samples,
            features=features,
            proportion_explained=proportion,
        )

    def plot(self, ax: Any = None, axes: Tuple[int, ...] = (1, 2), **kwargs: Any) -> Any:
        """Draws the sample units (and the features' scores, when there are any)
        on two axes with matplotlib, as the command line's figure does: equal
        aspect, each axis titled with its percent. See ``bcpolar.plot``."""
        from ._plot import plot

        return plot(self, ax=ax, axes=axes, **kwargs)

    def __repr__(self) -> str:
        lines = [
            f"<bcpolar.OrdinationResult: {self.samples.shape[0]} samples"
            + (f" x {self.features.shape[0]} features" if self.features is not None else "")
            + f", distance {self.settings.get('distance')!r}, endpoints {self.settings.get('endpoints')!r}>"
        ]
        for axis in self.samples.columns:
            lines.append(
                f"  {axis}: {float(self.percent[axis]):6.2f}% of the original distance matrix "
                f"(cumulative {float(self.cumulative_percent[axis]):6.2f}%), endpoints "
                f"{self.endpoints.at[axis, 'first']} and {self.endpoints.at[axis, 'second']}"
            )
        lines += [f"  warning: {text}" for text in self.warnings]
        return "\n".join(lines)

    def _repr_html_(self) -> str:
        from ._html import result_html

        return result_html(self)
