# The Python package (python/), included by the top Makefile.
#   make python       installs the Debian packages it builds and runs with,
#                     creates the venv VENV (it sees the system's packages)
#                     and installs bcpolar into it, from the sources here
#   make python-test  runs the package's tests (pytest) in that venv
VENV ?= .venv
SYSTEM_PYTHON ?= /usr/bin/python3
PYTHON_PACKAGES = g++ python3-dev python3-pybind11 python3-setuptools python3-wheel python3-venv \
  python3-pip python3-numpy python3-pandas python3-scipy python3-skbio python3-biom-format \
  python3-matplotlib python3-pytest q2cli q2-types q2-emperor

.PHONY: python python-test

python:
	@./tools/ensure-packages $(PYTHON_PACKAGES)
	@test -x $(VENV)/bin/python || $(SYSTEM_PYTHON) -m venv --system-site-packages $(VENV)
	BCPOLAR_JOBS=$(JOBS) $(VENV)/bin/python -m pip install --quiet --no-build-isolation --no-index ./python
	@install -m 755 python/venv-qiime $(VENV)/bin/qiime

# pytest's exit status 5 means that no test was collected: a failure here.
python-test: python
	@cd python && BCPOLAR_CLI=$(abspath $(BUILD))/bin/bcpolar MPLBACKEND=Agg \
	  $(abspath $(VENV))/bin/python -m pytest -q tests; status=$$?; \
	  if [ $$status -eq 5 ]; then echo "python-test: no Python test was collected"; exit 1; fi; \
	  exit $$status
