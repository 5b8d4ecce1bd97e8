"""The result as scikit-bio's OrdinationResults, as a figure and in a
notebook."""
import io

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402
import skbio  # noqa: E402

import bcpolar  # noqa: E402


@pytest.fixture(scope="module")
def result(dune):
    return bcpolar.ordinate(dune, endpoints="variance-regression")


def test_to_skbio_round_trips_through_write_and_read(result):
    ordination = result.to_skbio()
    text = io.StringIO()
    ordination.write(text)
    text.seek(0)
    back = skbio.OrdinationResults.read(text)
    for read, scores in ((back.samples, result.samples), (back.features, result.features)):
        assert list(read.index) == [str(name) for name in scores.index]
        np.testing.assert_array_equal(read.to_numpy().astype(np.float32), scores.to_numpy())
    np.testing.assert_array_equal(back.proportion_explained.to_numpy(), ordination.proportion_explained.to_numpy())
    np.testing.assert_allclose(back.proportion_explained.to_numpy() * 100, result.percent.to_numpy(), rtol=1e-6)


def test_result_tables_hold_names_and_axes(result, dune):
    assert list(result.samples.columns) == ["Axis1", "Axis2", "Axis3"]
    assert list(result.features.index) == list(dune.columns)
    assert list(result.endpoints.columns) == ["first", "second"]
    assert (result.statistics["method"] == "variance-regression").all()
    np.testing.assert_array_equal(result.cumulative_percent.to_numpy(), result.statistics["cumulative_percent"].to_numpy())
    assert result.report.rstrip().endswith("There were 3 Bray-Curtis axes calculated ******")
    first = result.endpoints.loc["Axis1"]
    assert result.samples.loc[first["first"], "Axis1"] == 0


def test_plot_shows_both_layers_with_percent_and_equal_aspect(result):
    ax = result.plot()
    assert ax.get_xlabel() == f"Axis 1 ({float(result.percent['Axis1']):.2f}% of the original distance matrix)"
    assert ax.get_ylabel().startswith("Axis 2 (")
    assert ax.get_aspect() == 1.0
    points = [collection.get_offsets() for collection in ax.collections]
    assert [len(p) for p in points] == [20, 30]
    np.testing.assert_array_equal(points[0][:, 0], result.samples["Axis1"].to_numpy(np.float64))
    plt.close(ax.figure)
    strip = result.plot(axes=(3,), features=False)
    assert strip.get_xlabel().startswith("Axis 3 (") and len(strip.collections) == 1
    plt.close(strip.figure)
    with pytest.raises(ValueError, match="axis 4 was not extracted"):
        result.plot(axes=(1, 4))


def test_notebook_and_text_views_list_every_axis(result):
    html = result._repr_html_()
    text = repr(result)
    for axis in ("Axis1", "Axis2", "Axis3"):
        assert axis in html and axis in text
    assert f"{float(result.percent['Axis2']):.2f}" in html
