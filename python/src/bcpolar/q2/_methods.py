"""The plugin's action: bcpolar.ordinate on QIIME 2's views."""

import biom
import skbio

from .._ordinate import ordinate as _ordinate


def ordinate(
    table: biom.Table = None,
    distance_matrix: skbio.DistanceMatrix = None,
    distance: str = "sorensen",
    endpoints: str = "original",
    axes: int = 3,
    ends: str = None,
    then: str = "original",
    minimize: str = "euclidean",
    projection: str = "euclidean",
    residuals: str = "euclidean",
    transform: str = None,
    drop_empty: bool = False,
) -> skbio.OrdinationResults:
    if (table is None) == (distance_matrix is None):
        raise ValueError("give either --i-table or --i-distance-matrix (exactly one of them)")
    common = dict(
        endpoints=endpoints,
        axes=axes,
        ends=ends,
        then=then,
        minimize=minimize,
        projection=projection,
        residuals=residuals,
    )
    if distance_matrix is not None:
        if transform is not None:
            raise ValueError("--p-transform needs --i-table, not a distance matrix")
        result = _ordinate(distance=distance_matrix, **common)
    else:
        result = _ordinate(
            table,
            distance=distance,
            # PCoAResults with features is a biplot, which `emperor plot`
            # refuses; the features' scores stay with the Python API.
            column_scores=False,
            transform=transform,
            drop_empty=drop_empty,
            **common,
        )
    return result.to_skbio()
