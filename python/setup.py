"""Builds the extension bcpolar._engine from the engine's own sources.

The engine is compiled here from the repository's src/ and include/ (the
directory above this one, or BCPOLAR_SOURCE_DIR), with the flags that make
its floats the same as the command line's: -ffp-contract=off and no
fast-math. Sources compile in parallel: BCPOLAR_JOBS jobs (default: all
processors).
"""
import os
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = Path(__file__).resolve().parent
ROOT = Path(os.environ.get("BCPOLAR_SOURCE_DIR", HERE.parent)).resolve()

if not (ROOT / "include" / "bcpolar" / "engine.h").is_file():
    raise SystemExit(
        f"bcpolar: the engine's sources are not in {ROOT} (no include/bcpolar/engine.h); "
        "build from a repository checkout or set BCPOLAR_SOURCE_DIR"
    )


def engine_sources():
    """Every .cc of src/ that goes into the engine on Linux. Left out: the
    module's TAVEN4 export, the Windows-only files and the BIOM 2.1 (HDF5)
    reader, which needs libhdf5 (a table reaches the package in memory)."""
    sources = []
    for path in sorted((ROOT / "src").rglob("*.cc")):
        relative = path.relative_to(ROOT / "src").as_posix()
        if path.name.endswith("_windows.cc") or relative.startswith(("run/export/", "biom_hdf5/")):
            continue
        sources.append(str(path))
    return sources


class build_engine_ext(build_ext):
    """Adds the engine's sources when the extension is built: setup() itself
    only takes paths inside this directory."""

    def build_extension(self, ext):
        sources, depends = ext.sources, ext.depends
        ext.sources = list(sources) + engine_sources()
        ext.depends = list(depends) + [str(p) for p in ROOT.glob("include/**/*.h")]
        ext.depends += [str(p) for p in ROOT.glob("src/**/*.h")]
        try:
            super().build_extension(ext)
        finally:
            ext.sources, ext.depends = sources, depends


ParallelCompile("BCPOLAR_JOBS", default=0).install()

extension = Pybind11Extension(
    "bcpolar._engine",
    ["binding/engine_module.cc"],
    include_dirs=[str(ROOT / "include"), str(ROOT / "src")],
    cxx_std=20,
    # The numerical contract: no fused multiply-add, no fast-math; -g0
    # because the debug information only slows the build.
    extra_compile_args=["-O2", "-g0", "-ffp-contract=off", "-fno-fast-math"],
    extra_link_args=["-pthread"],
    libraries=["dl"],
)

setup(ext_modules=[extension], cmdclass={"build_ext": build_engine_ext})
