"""Registers the bcpolar plugin with QIIME 2 (entry point qiime2.plugins)."""
from q2_types.distance_matrix import DistanceMatrix
from q2_types.feature_table import FeatureTable, Frequency
from q2_types.ordination import PCoAResults
from qiime2.plugin import Bool, Choices, Int, Plugin, Range, Str

from .. import __version__
from .._options import DISTANCES, GEOMETRIES, LATER_ENDPOINTS
from ._methods import ordinate

plugin = Plugin(
    name="bcpolar",
    version=__version__,
    website="the bcpolar repository, README.md (Python package)",
    package="bcpolar.q2",
    description=(
        "Bray-Curtis (polar) ordination: axes extracted one after another from chosen "
        "endpoint samples, with eight distance measures and four endpoint methods."
    ),
    short_description="Bray-Curtis (polar) ordination.",
)

plugin.methods.register_function(
    function=ordinate,
    inputs={"table": FeatureTable[Frequency], "distance_matrix": DistanceMatrix},
    parameters={
        "distance": Str % Choices(list(DISTANCES)),
        "endpoints": Str % Choices(["original", "variance-regression", "minimum-deviation", "subjective"]),
        "axes": Int % Range(1, 100),
        "ends": Str,
        "then": Str % Choices(list(LATER_ENDPOINTS)),
        "minimize": Str % Choices(list(GEOMETRIES)),
        "projection": Str % Choices(list(GEOMETRIES)),
        "residuals": Str % Choices(list(GEOMETRIES)),
        "transform": Str,
        "drop_empty": Bool,
    },
    outputs=[("ordination", PCoAResults)],
    input_descriptions={
        "table": "The feature table to ordinate (samples become the rows). Give this or a distance matrix.",
        "distance_matrix": "A precomputed distance matrix to ordinate as it is. Give this or a table.",
    },
    parameter_descriptions={
        "distance": "The distance measure among the samples (with a table).",
        "endpoints": "How the endpoints of each axis are chosen.",
        "axes": "The number of axes to extract.",
        "ends": 'Subjective endpoints: two sample ids per axis, "A,B;C,D"; implies endpoints subjective.',
        "then": "With ends: the endpoint method of the axes after the subjective ones.",
        "minimize": "The distance minimized by the minimum-deviation endpoint method.",
        "projection": "The geometry of the projection of the samples onto an axis.",
        "residuals": "The geometry of the residual distances.",
        "transform": 'Transformations applied in order before distances, e.g. "hellinger" or "sqrt,wisconsin".',
        "drop_empty": "Leave out all-zero samples where the distance measure is undefined for them.",
    },
    output_descriptions={
        "ordination": "The sample scores on each axis, with the proportion of the original distances each explains."
    },
    name="Bray-Curtis (polar) ordination",
    description=(
        "Extracts ordination axes one after another: each from two endpoint samples, every sample "
        "placed between them, then the distances replaced by their residuals. The proportion explained "
        "of each axis is its percent of the original distance matrix; a polar ordination has no "
        "eigenvalues, so the eigenvalues of the result hold the same proportions."
    ),
)
