"""Bad input and bad options raise ValueError or TypeError with a message
that names the fault; nothing crashes and nothing is printed."""
import numpy as np
import pandas as pd
import pytest

import bcpolar
from bcpolar import _engine


def dune_with(dune, change):
    table = dune.copy().astype(float)
    change(table)
    return table


def set_cell(row, column, value):
    def change(table):
        table.loc[row, column] = value

    return change


def empty_row(row):
    def change(table):
        table.loc[row, :] = 0

    return change


# (what, arguments built from dune, exception, words the message holds)
CASES = [
    ("nan", lambda d: dict(table=dune_with(d, set_cell(3, "Poaprat", np.nan))), ValueError, ["Poaprat"]),
    ("infinity", lambda d: dict(table=dune_with(d, set_cell(3, "Poaprat", np.inf))), ValueError, ["Poaprat"]),
    ("beyond float", lambda d: dict(table=dune_with(d, set_cell(5, "Poaprat", 1e39))), ValueError, ["Poaprat", "4-byte"]),
    ("text column", lambda d: dict(table=d.assign(treatment="grazed")), TypeError, ["treatment", "not numeric"]),
    ("negative", lambda d: dict(table=dune_with(d, set_cell(2, "Poaprat", -1))), ValueError, ["negative"]),
    ("all-zero row", lambda d: dict(table=dune_with(d, empty_row(5)).rename(index={5: "bare"})), ValueError, ["bare"]),
    ("two rows", lambda d: dict(table=d.iloc[:2]), ValueError, ["2 sample units", "at least 3"]),
    ("unknown end", lambda d: dict(table=d, ends=[("1", "nowhere")]), ValueError, ["nowhere"]),
    ("bad ends text", lambda d: dict(table=d, ends="1,2,3"), ValueError, ["1,2,3"]),
    ("unknown measure", lambda d: dict(table=d, distance="manhattan"), ValueError, ["manhattan", "sorensen"]),
    ("unknown geometry", lambda d: dict(table=d, projection="bray"), ValueError, ["bray", "city-block"]),
    ("unknown method", lambda d: dict(table=d, endpoints="best"), ValueError, ["best", "variance-regression"]),
    ("axes 0", lambda d: dict(table=d, axes=0), ValueError, ["axes", "99"]),
    ("axes float", lambda d: dict(table=d, axes=2.5), TypeError, ["axes"]),
    ("then without ends", lambda d: dict(table=d, then="variance-regression"), ValueError, ["then", "ends"]),
    ("subjective without ends", lambda d: dict(table=d, endpoints="subjective"), ValueError, ["ends"]),
    ("string table", lambda d: dict(table="dune.csv"), TypeError, ["DataFrame"]),
    ("3-D array", lambda d: dict(table=np.zeros((3, 3, 3))), ValueError, ["2-D"]),
    ("object array", lambda d: dict(table=np.array([["a", "b"]] * 3, dtype=object)), TypeError, ["numbers"]),
    ("ids of wrong length", lambda d: dict(table=d.to_numpy(), sample_ids=["a", "b"]), ValueError, ["sample_ids"]),
    ("table and matrix", lambda d: dict(table=d, distance=np.zeros((20, 20))), TypeError, ["not both"]),
    ("no table", lambda d: dict(), TypeError, ["table"]),
    ("non-square matrix", lambda d: dict(distance=np.zeros((4, 3))), ValueError, ["square"]),
    ("two-sample matrix", lambda d: dict(distance=np.array([[0, 1], [1, 0.0]])), ValueError, ["at least 3"]),
    ("asymmetric matrix", lambda d: dict(distance=np.array([[0, 1, 2], [1, 0, 3], [2, 4, 0.0]])), ValueError, ["symmetric"]),
    ("negative distance", lambda d: dict(distance=np.array([[0, -1, 2], [-1, 0, 3], [2, 3, 0.0]])), ValueError, ["negative"]),
    ("unknown transform", lambda d: dict(table=d, transform="cube"), ValueError, ["cube"]),
]


# Refusals that the data-preparation step makes.
NEED_PREPARATION = {"all-zero row", "unknown transform"}


@pytest.mark.parametrize("what, arguments, error, words", CASES, ids=[c[0] for c in CASES])
def test_refused_with_a_message(dune, capfd, what, arguments, error, words):
    if what in NEED_PREPARATION and not _engine.HAVE_PREPARE:
        pytest.skip("this build has no data-preparation library")
    with pytest.raises(error) as raised:
        bcpolar.ordinate(**arguments(dune))
    message = str(raised.value)
    for word in words:
        assert word.lower() in message.lower(), message
    printed = capfd.readouterr()
    assert printed.out == "" and printed.err == ""


def test_a_refused_run_leaves_the_next_one_unharmed(dune):
    with pytest.raises(ValueError):
        bcpolar.ordinate(dune.iloc[:2])
    assert bcpolar.ordinate(dune).samples.shape == (20, 3)
