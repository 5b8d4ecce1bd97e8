"""The README's Python walkthrough runs as shown."""
import re

import matplotlib

matplotlib.use("Agg")

from conftest import EXAMPLES, REPOSITORY


def test_readme_walkthrough_runs(tmp_path, monkeypatch, capsys):
    readme = (REPOSITORY / "README.md").read_text()
    section = readme[readme.index("### A walkthrough on dune") :]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    monkeypatch.chdir(tmp_path)
    exec(compile(code.replace("examples/dune.csv", str(EXAMPLES / "dune.csv")), "README.md", "exec"), {})
    printed = capsys.readouterr().out
    # The summary the README shows is what the code prints.
    shown = [line[2:] for line in code.splitlines() if line.startswith("#   Axis") or line.startswith("# <bcpolar")]
    for line in shown:
        assert line in printed
    assert (tmp_path / "dune-ordination.png").stat().st_size > 0
    assert (tmp_path / "dune-ordination.txt").read_text().startswith("Eigvals")
