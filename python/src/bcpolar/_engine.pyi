"""Type hints of the compiled engine module (binding/engine_module.cc)."""
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

import numpy as np

HAVE_PREPARE: bool

class DistanceMeasure(int):
    SORENSEN: "DistanceMeasure"
    RELATIVE_SORENSEN: "DistanceMeasure"
    JACCARD: "DistanceMeasure"
    EUCLIDEAN: "DistanceMeasure"
    RELATIVE_EUCLIDEAN: "DistanceMeasure"
    CORRELATION: "DistanceMeasure"
    CHI_SQUARE: "DistanceMeasure"
    SQUARED_EUCLIDEAN: "DistanceMeasure"

class EndpointMethod(int):
    ORIGINAL: "EndpointMethod"
    VARIANCE_REGRESSION: "EndpointMethod"
    MINIMUM_DEVIATION: "EndpointMethod"
    SUBJECTIVE: "EndpointMethod"

class Geometry(int):
    EUCLIDEAN: "Geometry"
    CITY_BLOCK: "Geometry"

class ReportTime:
    def __init__(self, year: int, month: int, day: int, hour: int = 0, minute: int = 0) -> None: ...

class Settings:
    distance: DistanceMeasure
    endpoints: EndpointMethod
    later_endpoints: EndpointMethod
    minimize: Geometry
    projection: Geometry
    residuals: Geometry
    axes: int
    ends: List[Tuple[str, str]]
    column_scores: bool
    print_distances: bool
    residual_matrix_axis: int
    title: str
    version_text: str
    report_time: Optional[ReportTime]
    keep_distances: bool
    threads: int
    def __init__(self) -> None: ...

def run_table(
    values: np.ndarray,
    row_names: Sequence[str],
    column_names: Sequence[str],
    row_kind: str,
    column_kind: str,
    settings: Settings,
    progress: Optional[Callable[[str, int], Any]] = None,
    transforms: Sequence[str] = ...,
    drop_empty: bool = False,
) -> Dict[str, Any]: ...
def run_distances(
    values: np.ndarray,
    names: Sequence[str],
    row_kind: str,
    settings: Settings,
    progress: Optional[Callable[[str, int], Any]] = None,
) -> Dict[str, Any]: ...
def set_error_classes(computation: type, cancelled: type) -> None: ...
def choices(kind: str) -> list[tuple[str, list[str]]]: ...
def find_choice(kind: str, value: str) -> int: ...
def build_description() -> str: ...
def version() -> str: ...
