"""The package gives the command line's floats: scores, column scores, graph
files and report, across the measures and the endpoint methods."""
import re
import warnings

import numpy as np
import pandas as pd
import pytest

import bcpolar
from conftest import EXAMPLES, community, read_scores, run_cli

TITLE = "parity"

# (data set, options as ordinate takes them); each becomes the matching
# command line options.
CASES = [
    ("dune", dict(distance="sorensen")),
    ("dune", dict(distance="relative-sorensen")),
    ("dune", dict(distance="jaccard")),
    ("dune", dict(distance="euclidean")),
    ("dune", dict(distance="relative-euclidean")),
    ("dune", dict(distance="correlation")),
    ("dune", dict(distance="chi-square")),
    ("dune", dict(distance="squared-euclidean")),
    ("dune", dict(endpoints="variance-regression", axes=4)),
    ("dune", dict(endpoints="minimum-deviation", minimize="euclidean")),
    ("dune", dict(distance="euclidean", endpoints="minimum-deviation", minimize="city-block")),
    ("dune", dict(projection="city-block", residuals="city-block")),
    ("dune", dict(distance="Bray_Curtis", endpoints="var-reg", projection="manhattan")),
    ("dune", dict(ends=[("1", "19"), ("2", "3")], then="variance-regression", axes=4)),
    ("lichen", dict(axes=5)),
    ("dune", dict(transform="hellinger", distance="euclidean")),
    ("dune", dict(transform=["sqrt", "wisconsin"], endpoints="variance-regression")),
    ("gaps", dict(drop_empty=True)),
    ("gaps", dict(drop_empty=True, distance="chi-square", transform="log1p")),
    ("generated", dict(endpoints="variance-regression", axes=4)),
    ("generated", dict(distance="chi-square", endpoints="minimum-deviation")),
]


def cli_options(options):
    args = ["--column-scores", "--title", TITLE]
    for name, value in options.items():
        if name == "ends":
            value = ";".join(f"{a},{b}" for a, b in value)
        elif name == "transform" and not isinstance(value, str):
            value = ",".join(value)
        if value is True:
            args.append(f"--{name.replace('_', '-')}")
        else:
            args += [f"--{name.replace('_', '-')}", str(value)]
    return args


def case_id(case):
    data, options = case
    return data + "-" + "-".join(f"{k}={v}" for k, v in options.items())


def without_date(report: str) -> list:
    """The report's lines but the version and date lines, which a run of
    the command line and of the package fill differently."""
    lines = report.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("VELTA,"))
    return lines[:start] + lines[start + 2 :]


@pytest.fixture(scope="module")
def generated_csv(tmp_path_factory):
    values = community(150, 40, seed=7)
    frame = pd.DataFrame(values, index=[f"p{i}" for i in range(150)], columns=[f"s{j}" for j in range(40)])
    path = tmp_path_factory.mktemp("generated") / "generated.csv"
    frame.to_csv(path)
    return path


@pytest.fixture(scope="module")
def gaps_csv(dune, tmp_path_factory):
    """dune with an all-zero plot and an all-zero species: the plot is left
    out with drop_empty, the species gets no score."""
    frame = dune.astype(float).copy()
    frame.loc[7, :] = 0
    frame["Absent"] = 0.0
    path = tmp_path_factory.mktemp("gaps") / "gaps.csv"
    frame.to_csv(path)
    return path


@pytest.fixture(scope="module")
def runs(cli, generated_csv, gaps_csv, tmp_path_factory):
    """Each case run once by the command line and once by the package:
    (its output directory, the package's result)."""
    done = {}

    def run(case):
        key = case_id(case)
        if key not in done:
            data, options = case
            path = {"generated": generated_csv, "gaps": gaps_csv}.get(data, EXAMPLES / f"{data}.csv")
            out = tmp_path_factory.mktemp("cli") / "out"
            run_cli(cli, path, out, *cli_options(options))
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", bcpolar.BcpolarWarning)
                done[key] = out, bcpolar.ordinate(pd.read_csv(path, index_col=0), title=TITLE, **options)
        return done[key]

    return run


def rounded_to_graph_fields(path) -> bool:
    """Whether a scores file holds the graph file's 5-decimal texts rather
    than the engine's exact floats (a command line built before it wrote
    them)."""
    text = path.read_text().splitlines()[1:]
    fields = [field for line in text for field in line.split(",")[1:]]
    return all(re.fullmatch(r"-?\d+\.\d{5}|NA|", field) for field in fields)


@pytest.mark.parametrize("case", CASES, ids=[case_id(c) for c in CASES])
def test_scores_equal_rows_csv_float_for_float(case, runs):
    out, result = runs(case)
    if rounded_to_graph_fields(out / "rows.csv"):
        pytest.skip("this command line writes rows.csv from the graph file (5 decimals)")
    rows = read_scores(out / "rows.csv")
    assert list(result.samples.index) == list(rows.index)
    assert result.samples.dtypes.eq(np.float32).all()
    np.testing.assert_array_equal(result.samples.to_numpy(), rows.to_numpy())
    columns = read_scores(out / "columns.csv")
    assert list(result.features.index) == list(columns.index)
    np.testing.assert_array_equal(result.features.to_numpy(), columns.to_numpy())


@pytest.mark.parametrize("case", CASES, ids=[case_id(c) for c in CASES])
def test_graph_files_and_report_equal_the_command_line(case, runs):
    out, result = runs(case)
    assert result.row_graph == (out / "GRAPHROW.GPH").read_text()
    assert result.column_graph == (out / "GRAPHCOL.GPH").read_text()
    assert without_date(result.report) == without_date((out / "RESULT.TXT").read_text())
