"""The kinds of input give one result: DataFrame, array, biom.Table, and a
precomputed distance matrix in place of the table."""
import biom
import numpy as np
import pandas as pd
import pytest
import skbio

import bcpolar
from conftest import community


def assert_same_ordination(a, b, features=True):
    pd.testing.assert_frame_equal(a.samples, b.samples, check_exact=True)
    pd.testing.assert_series_equal(a.percent, b.percent, check_exact=True)
    pd.testing.assert_frame_equal(a.endpoints, b.endpoints)
    if features:
        pd.testing.assert_frame_equal(a.features, b.features, check_exact=True)


def test_array_and_biom_table_give_the_dataframe_result(dune):
    expected = bcpolar.ordinate(dune)
    from_array = bcpolar.ordinate(dune.to_numpy(), sample_ids=dune.index, feature_ids=dune.columns)
    as_biom = biom.Table(dune.to_numpy().T, observation_ids=list(dune.columns), sample_ids=[str(i) for i in dune.index])
    assert_same_ordination(from_array, expected)
    assert_same_ordination(bcpolar.ordinate(as_biom), expected)
    # Integer, float64 and float32 arrays hold the same floats here.
    assert_same_ordination(
        bcpolar.ordinate(dune.to_numpy(np.float32), sample_ids=dune.index, feature_ids=dune.columns), expected
    )


def test_array_without_names_gets_numbered_names(dune):
    result = bcpolar.ordinate(dune.to_numpy())
    assert list(result.samples.index[:3]) == ["S1", "S2", "S3"]
    assert list(result.features.index[:2]) == ["F1", "F2"]


@pytest.mark.parametrize("measure", ["sorensen", "chi-square", "correlation"])
@pytest.mark.parametrize("kind", ["DistanceMatrix", "DataFrame", "array"])
def test_precomputed_matrix_gives_the_raw_table_result(dune, measure, kind):
    raw = bcpolar.ordinate(dune, distance=measure, endpoints="variance-regression")
    matrix = raw.distance_matrix()
    assert matrix.dtypes.eq(np.float32).all()
    given = {
        "DistanceMatrix": lambda: dict(distance=raw.distance_matrix(skbio=True)),
        "DataFrame": lambda: dict(distance=matrix),
        "array": lambda: dict(distance=matrix.to_numpy(), sample_ids=matrix.index),
    }[kind]()
    precomputed = bcpolar.ordinate(endpoints="variance-regression", **given)
    assert precomputed.features is None
    assert_same_ordination(precomputed, raw, features=False)
    assert precomputed.distance_matrix().equals(matrix)


def test_kept_distances_equal_the_recomputed_ones(dune):
    kept = bcpolar.ordinate(dune, keep_distances=True, axes=1).distance_matrix()
    assert kept.equals(bcpolar.ordinate(dune).distance_matrix())
    assert isinstance(bcpolar.ordinate(dune).distance_matrix(skbio=True), skbio.DistanceMatrix)


def test_threads_do_not_change_the_result():
    table = community(400, 120, seed=3)
    for endpoints in ("original", "variance-regression"):
        one = bcpolar.ordinate(table, endpoints=endpoints, threads=1)
        assert_same_ordination(one, bcpolar.ordinate(table, endpoints=endpoints, threads=6))


def test_empty_plots_are_refused_or_left_out_and_empty_species_get_no_score(dune):
    table = dune.astype(float).rename(index={7: "bare"})
    table.loc["bare", :] = 0
    table["Absent"] = 0.0
    with pytest.raises(ValueError, match="bare"):
        bcpolar.ordinate(table)
    with pytest.warns(bcpolar.BcpolarWarning) as warned:
        result = bcpolar.ordinate(table, drop_empty=True)
    assert "bare" not in result.samples.index and len(result.samples) == 19
    assert list(result.features.index) == list(table.columns)
    assert result.features.loc["Absent"].isna().all() and result.features.drop("Absent").notna().all().all()
    said = " ".join(result.warnings)
    assert "bare" in said and "Absent" in said
    assert len(warned) >= 1


def test_transform_equals_the_transformed_table(dune):
    hellinger = np.sqrt(dune.div(dune.sum(axis=1), axis=0))
    np.testing.assert_allclose(
        bcpolar.ordinate(dune, transform="hellinger").samples, bcpolar.ordinate(hellinger).samples, atol=2e-6
    )
