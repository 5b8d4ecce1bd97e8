"""The ordination figure with matplotlib, drawn as the command line's
ordination.svg is: sample units as blue dots with their names, features as
red-orange triangles with their names in italics, equal aspect, each axis
titled with its percent of the original distance matrix."""
from __future__ import annotations

from typing import TYPE_CHECKING, Any, Optional, Sequence

import numpy as np

if TYPE_CHECKING:
    from ._result import OrdinationResult

SAMPLE_COLOR = "#1f5fbf"
FEATURE_COLOR = "#e0541b"


def axis_title(result: "OrdinationResult", axis: int) -> str:
    """"Axis 1 (29.79% of the original distance matrix)"."""
    percent = float(result.percent.iloc[axis - 1])
    return f"Axis {axis} ({percent:.2f}% of the original distance matrix)"


def _check_axes(result: "OrdinationResult", axes: Sequence[int]) -> list:
    axes = [int(a) for a in axes]
    if not 1 <= len(axes) <= 2:
        raise ValueError(f"axes must name one or two axes, as (1, 2); got {tuple(axes)}")
    for a in axes:
        if not 1 <= a <= result.axis_count:
            raise ValueError(f"axis {a} was not extracted; this ordination has axes 1 to {result.axis_count}")
    return axes


def _label(ax: Any, xs: np.ndarray, ys: np.ndarray, names: Sequence[str], size: float, **style: Any) -> None:
    for x, y, name in zip(xs, ys, names):
        if np.isfinite(x) and np.isfinite(y):
            ax.annotate(str(name), (x, y), xytext=(3, 3), textcoords="offset points", fontsize=size, **style)


def plot(
    result: "OrdinationResult",
    ax: Any = None,
    axes: Sequence[int] = (1, 2),
    features: bool = True,
    labels: bool = True,
    title: Optional[str] = None,
    sample_kwargs: Optional[dict] = None,
    feature_kwargs: Optional[dict] = None,
) -> Any:
    """Draws `result` on `ax` (a new figure when None) and returns the axes.

    axes: the two axes to draw, from 1 (a single axis gives a strip plot).
    features: draw the features' scores when the result has them.
    labels: write the names beside the points.
    sample_kwargs, feature_kwargs: passed to ``ax.scatter`` for each layer.
    """
    import matplotlib.pyplot as plt

    chosen = _check_axes(result, axes)
    if ax is None:
        _, ax = plt.subplots(figsize=(7, 7) if len(chosen) == 2 else (8, 2.5))
    count = result.samples.shape[0] + (result.features.shape[0] if result.features is not None else 0)
    marker_size = float(np.clip(2400.0 / max(count, 1), 4, 36))
    text_size = float(np.clip(300.0 / max(count, 1) ** 0.5, 5, 9))
    layers = [("samples", result.samples, dict(c=SAMPLE_COLOR, marker="o"), sample_kwargs, {})]
    if features and result.features is not None:
        layers.append(
            ("features", result.features, dict(c=FEATURE_COLOR, marker="^"), feature_kwargs, {"style": "italic"})
        )
    for name, frame, style, overrides, text_style in layers:
        style = dict(style, s=marker_size, label=name, zorder=3 if name == "samples" else 2)
        style.update(overrides or {})
        xs = frame.iloc[:, chosen[0] - 1].to_numpy(dtype=np.float64)
        ys = frame.iloc[:, chosen[1] - 1].to_numpy(dtype=np.float64) if len(chosen) == 2 else np.zeros_like(xs)
        ax.scatter(xs, ys, **style)
        if labels:
            _label(ax, xs, ys, list(frame.index), text_size, color=style["c"], **text_style)
    ax.set_xlabel(axis_title(result, chosen[0]))
    if len(chosen) == 2:
        ax.set_ylabel(axis_title(result, chosen[1]))
        ax.set_aspect("equal", adjustable="datalim")
    else:
        ax.set_yticks([])
        ax.axhline(0, color="0.7", linewidth=0.8, zorder=1)
    if title is None:
        title = result.settings.get("title") or "Bray-Curtis ordination"
    ax.set_title(title)
    if len(layers) > 1:
        ax.legend(loc="best", fontsize=8)
    return ax
