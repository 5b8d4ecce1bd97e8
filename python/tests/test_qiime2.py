"""The QIIME 2 plugin through the qiime command line, and emperor on its
result."""
import os
import subprocess
import sys
import zipfile

import biom
import numpy as np
import pytest

import bcpolar

qiime2 = pytest.importorskip("qiime2")
skbio = pytest.importorskip("skbio")


@pytest.fixture(scope="module")
def qiime(tmp_path_factory):
    """Runs `qiime ARGS` with this interpreter (so the plugin installed here
    is found) and a q2cli cache of its own."""
    home = tmp_path_factory.mktemp("q2home")
    env = dict(os.environ, XDG_CONFIG_HOME=str(home), HOME=str(home), MPLBACKEND="Agg")
    env.pop("CONDA_PREFIX", None)

    def run(*args, check=True):
        done = subprocess.run([sys.executable, "-m", "q2cli", *map(str, args)], capture_output=True, text=True, env=env)
        if check:
            assert done.returncode == 0, done.stdout + done.stderr
        return done

    return run


@pytest.fixture(scope="module")
def artifacts(dune, tmp_path_factory):
    folder = tmp_path_factory.mktemp("artifacts")
    table = biom.Table(dune.to_numpy().T, observation_ids=list(dune.columns), sample_ids=[str(i) for i in dune.index])
    qiime2.Artifact.import_data("FeatureTable[Frequency]", table).save(str(folder / "table.qza"))
    matrix = bcpolar.ordinate(dune, distance="chi-square").distance_matrix(skbio=True)
    qiime2.Artifact.import_data("DistanceMatrix", matrix).save(str(folder / "dm.qza"))
    (folder / "metadata.tsv").write_text(
        "sample-id\tgroup\n" + "".join(f"{name}\t{'ab'[i % 2]}\n" for i, name in enumerate(dune.index))
    )
    return folder


def loaded(path):
    return qiime2.Artifact.load(str(path)).view(skbio.OrdinationResults)


def test_qiime_ordinates_a_feature_table_and_emperor_plots_it(qiime, artifacts, dune, tmp_path):
    qiime(
        "bcpolar", "ordinate", "--i-table", artifacts / "table.qza", "--p-endpoints", "variance-regression",
        "--p-axes", 4, "--o-ordination", tmp_path / "ordination.qza",
    )
    ordination = loaded(tmp_path / "ordination.qza")
    expected = bcpolar.ordinate(dune, endpoints="variance-regression", axes=4, column_scores=False)
    np.testing.assert_array_equal(ordination.samples.to_numpy(np.float32), expected.samples.to_numpy())
    assert list(ordination.samples.index) == [str(i) for i in dune.index]
    np.testing.assert_array_equal(ordination.proportion_explained.to_numpy(), expected.to_skbio().proportion_explained.to_numpy())

    qiime(
        "emperor", "plot", "--i-pcoa", tmp_path / "ordination.qza", "--m-metadata-file", artifacts / "metadata.tsv",
        "--o-visualization", tmp_path / "ordination.qzv",
    )
    with zipfile.ZipFile(tmp_path / "ordination.qzv") as archive:
        assert any(name.endswith("data/index.html") for name in archive.namelist())


def test_qiime_ordinates_a_distance_matrix(qiime, artifacts, dune, tmp_path):
    qiime("bcpolar", "ordinate", "--i-distance-matrix", artifacts / "dm.qza", "--o-ordination", tmp_path / "dm-ord.qza")
    expected = bcpolar.ordinate(dune, distance="chi-square", column_scores=False)
    np.testing.assert_array_equal(loaded(tmp_path / "dm-ord.qza").samples.to_numpy(np.float32), expected.samples.to_numpy())


def test_qiime_refuses_both_inputs_with_the_reason(qiime, artifacts, tmp_path):
    done = qiime(
        "bcpolar", "ordinate", "--i-table", artifacts / "table.qza", "--i-distance-matrix", artifacts / "dm.qza",
        "--o-ordination", tmp_path / "x.qza", check=False,
    )
    assert done.returncode != 0 and "exactly one" in done.stderr
    assert not (tmp_path / "x.qza").exists()
