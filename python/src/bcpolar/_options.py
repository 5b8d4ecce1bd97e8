"""The ordination's options by their names, as the command line spells them,
turned into the engine's Settings."""
from __future__ import annotations

import operator
from typing import Optional, Sequence, Tuple, Union

from . import _engine


def _named(kind: str, codes) -> dict:
    """The names of the engine's choices of `kind`, in the order of its codes."""
    return {name: codes(code) for code, (name, _) in enumerate(_engine.choices(kind), start=1)}


# The names as the command line spells them; the engine's tables also hold
# the other names users know each value by ("bray", "manhattan"), accepted
# by every front alike.
DISTANCES = _named("distance", _engine.DistanceMeasure)
ENDPOINTS = _named("endpoints", _engine.EndpointMethod)
LATER_ENDPOINTS = {name: code for name, code in ENDPOINTS.items() if name != "subjective"}
GEOMETRIES = _named("geometry", _engine.Geometry)
METHOD_NAMES = {int(code): name for name, code in ENDPOINTS.items()}
_KINDS = {"distance": "distance", "endpoints": "endpoints", "then": "endpoints"}

MAX_AXES = 99
MAX_TITLE_BYTES = 80

Ends = Union[str, Sequence[Tuple[str, str]], None]


def _choose(option: str, value: object, names: dict):
    """The engine's code of `value`: a name or an alias, letter case, '_'
    and ' ' for '-' ignored ("Bray_Curtis" is sorensen)."""
    if not isinstance(value, str):
        raise TypeError(f"{option} must be a string, one of: {', '.join(names)}; got {value!r}")
    code = _engine.find_choice(_KINDS.get(option, "geometry"), value.strip())
    for name, named in names.items():
        if code != 0 and int(named) == code:
            return named
    raise ValueError(f"invalid {option} {value!r}; valid: {', '.join(names)}")


def parse_ends(ends: Ends) -> list:
    """Subjective endpoints as a list of (name, name) pairs: from pairs, or
    from the command line's text "A,B;C,D"."""
    if ends is None:
        return []
    if isinstance(ends, str):
        pairs = []
        for text in ends.split(";"):
            names = [name.strip() for name in text.split(",")]
            if len(names) != 2 or not all(names):
                raise ValueError(
                    f"invalid ends pair {text.strip()!r}; give two sample names per axis: "
                    '"A,B;C,D" or [("A", "B"), ("C", "D")]'
                )
            pairs.append((names[0], names[1]))
        return pairs
    pairs = []
    for pair in ends:
        if isinstance(pair, str) or len(pair) != 2:
            raise ValueError(
                f"invalid ends pair {pair!r}; give two sample names per axis: "
                '[("A", "B"), ("C", "D")] or "A,B;C,D"'
            )
        pairs.append((str(pair[0]), str(pair[1])))
    return pairs


def build_settings(
    *,
    distance: str,
    endpoints: str,
    axes: int,
    ends: Ends,
    then: str,
    minimize: str,
    projection: str,
    residuals: str,
    column_scores: bool,
    title: Optional[str],
    threads: int,
    keep_distances: bool = False,
) -> "_engine.Settings":
    """The engine's Settings for these options; refuses a bad value with a
    message that lists the valid ones."""
    settings = _engine.Settings()
    settings.distance = _choose("distance", distance, DISTANCES)
    settings.endpoints = _choose("endpoints", endpoints, ENDPOINTS)
    settings.later_endpoints = _choose("then", then, LATER_ENDPOINTS)
    settings.minimize = _choose("minimize", minimize, GEOMETRIES)
    settings.projection = _choose("projection", projection, GEOMETRIES)
    settings.residuals = _choose("residuals", residuals, GEOMETRIES)
    if isinstance(axes, bool):
        raise TypeError(f"axes must be an integer from 1 to {MAX_AXES}; got {axes!r}")
    try:
        axes = operator.index(axes)
    except TypeError:
        raise TypeError(f"axes must be an integer from 1 to {MAX_AXES}; got {axes!r}") from None
    if not 1 <= axes <= MAX_AXES:
        raise ValueError(f"invalid axes {axes}; valid: 1 to {MAX_AXES}")
    settings.axes = axes
    pairs = parse_ends(ends)
    if pairs:
        if settings.endpoints not in (_engine.EndpointMethod.SUBJECTIVE, _engine.EndpointMethod.ORIGINAL):
            raise ValueError(f"ends names subjective endpoints, but endpoints is {endpoints!r}")
        settings.endpoints = _engine.EndpointMethod.SUBJECTIVE
        settings.ends = pairs
    elif settings.endpoints == _engine.EndpointMethod.SUBJECTIVE:
        raise ValueError('endpoints="subjective" needs ends=[(A, B), ...] naming the endpoints')
    elif settings.later_endpoints != _engine.EndpointMethod.ORIGINAL:
        raise ValueError(f"then={then!r} sets the method after the subjective endpoints; it needs ends")
    settings.column_scores = bool(column_scores)
    if title is not None:
        if not isinstance(title, str):
            raise TypeError(f"title must be a string; got {title!r}")
        if len(title.encode("utf-8")) > MAX_TITLE_BYTES:
            raise ValueError(f"the title is {len(title.encode('utf-8'))} bytes long; valid: at most 80")
        settings.title = title
    settings.threads = int(threads)
    if settings.threads < 0:
        raise ValueError(f"invalid threads {threads}; valid: 0 (all processors) or more")
    settings.keep_distances = bool(keep_distances)
    settings.version_text = "bcpolar " + _engine.version()
    return settings


def parse_transforms(transform: Union[str, Sequence[str], None]) -> list:
    """The transformations as a list of names; the engine checks the names."""
    if transform is None:
        return []
    if isinstance(transform, str):
        names = [name.strip() for name in transform.split(",")]
    else:
        names = []
        for name in transform:
            if not isinstance(name, str):
                raise TypeError(f"transform must hold names of transformations; got {name!r}")
            names.append(name.strip())
    if any(not name for name in names):
        raise ValueError(f"transform holds an empty name: {transform!r}")
    return names
