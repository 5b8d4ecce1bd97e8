"""The notebook view of an ordination: what was run, one line per axis, and
the warnings."""
from __future__ import annotations

from html import escape
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from ._result import OrdinationResult


def result_html(result: "OrdinationResult") -> str:
    settings = result.settings
    size = f"{result.samples.shape[0]} samples"
    if result.features is not None:
        size += f" &times; {result.features.shape[0]} features"
    elif settings.get("precomputed"):
        size += " (precomputed distance matrix)"
    head = (
        f"<p><b>Bray-Curtis ordination</b>: {size}; distance <code>{escape(str(settings.get('distance')))}</code>, "
        f"endpoints <code>{escape(str(settings.get('endpoints')))}</code>, "
        f"{result.axis_count} axis{'' if result.axis_count == 1 else 'es'} extracted"
        + (" (all information extracted)" if result.all_information_extracted else "")
        + "</p>"
    )
    rows = []
    for axis in result.samples.columns:
        stats = result.statistics.loc[axis]
        rows.append(
            "<tr>"
            f"<td>{escape(axis)}</td>"
            f"<td>{escape(str(stats['method']))}</td>"
            f"<td>{escape(str(stats['first_endpoint']))}</td>"
            f"<td>{escape(str(stats['second_endpoint']))}</td>"
            f"<td style='text-align:right'>{float(stats['percent']):.2f}</td>"
            f"<td style='text-align:right'>{float(stats['cumulative_percent']):.2f}</td>"
            "</tr>"
        )
    table = (
        "<table><thead><tr><th>axis</th><th>endpoint method</th><th>first endpoint</th>"
        "<th>second endpoint</th><th>% of original distances</th><th>cumulative %</th></tr></thead>"
        f"<tbody>{''.join(rows)}</tbody></table>"
    )
    notes = ""
    if result.warnings:
        notes = "<p>Warnings:</p><ul>" + "".join(f"<li>{escape(w)}</li>" for w in result.warnings) + "</ul>"
    return f"<div class='bcpolar-result'>{head}{table}{notes}</div>"
