"""Shared fixtures: the example tables, the command line, a generated table."""
import os
import re
import subprocess
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
EXAMPLES = REPOSITORY / "examples"


@pytest.fixture(scope="session")
def dune_path() -> Path:
    return EXAMPLES / "dune.csv"


@pytest.fixture(scope="session")
def dune(dune_path) -> pd.DataFrame:
    return pd.read_csv(dune_path, index_col=0)


@pytest.fixture(scope="session")
def lichen() -> pd.DataFrame:
    return pd.read_csv(EXAMPLES / "lichen.csv", index_col=0)


@pytest.fixture(scope="session")
def cli() -> Path:
    """The command line of this checkout (BCPOLAR_CLI, else build/bin)."""
    path = Path(os.environ.get("BCPOLAR_CLI", REPOSITORY / "build" / "bin" / "bcpolar"))
    if not path.is_file():
        pytest.skip(f"the command line {path} is not built (make build)")
    return path


def run_cli(cli: Path, data: Path, out: Path, *options: str) -> subprocess.CompletedProcess:
    """Runs `bcpolar run DATA OPTIONS -o OUT` and fails the test on a
    non-zero exit."""
    done = subprocess.run(
        [str(cli), "run", str(data), *options, "-o", str(out)], capture_output=True, text=True
    )
    assert done.returncode == 0, done.stderr
    return done


def read_scores(path: Path) -> pd.DataFrame:
    """The scores of rows.csv or columns.csv (the columns axis1, axis2, ...)
    as float32, read back from their text as the command line wrote them
    (empty cells: NaN)."""
    frame = pd.read_csv(path, index_col=0, dtype=str, keep_default_na=False)
    frame = frame[[name for name in frame.columns if re.fullmatch(r"axis\d+", name)]]
    values = frame.apply(lambda column: [np.float32(v) if v not in ("", "NA") else np.float32("nan") for v in column])
    values.index = [str(name) for name in frame.index]
    return values.astype(np.float32)


def community(rows: int, columns: int, seed: int, zeros: float = 0.7) -> np.ndarray:
    """A random community-like table: integer abundances, `zeros` of them 0,
    no all-zero row."""
    rng = np.random.default_rng(seed)
    values = rng.integers(1, 50, size=(rows, columns)).astype(np.float32)
    values[rng.random((rows, columns)) < zeros] = 0
    values[:, 0] += 1
    return values
