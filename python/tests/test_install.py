"""cmake --install puts a package that Debian's python3 imports and groups with."""

from __future__ import annotations

import shutil
import subprocess
import sys

import pytest

from conftest import BUILD_DIR, SAMPLE_DIR


@pytest.mark.skipif(shutil.which("cmake") is None, reason="cmake is not on PATH")
def test_the_installed_package_imports_and_groups(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD_DIR), "--component", "python", "--prefix", str(prefix)],
                   check=True, capture_output=True)
    packages = list(prefix.glob("lib/python3*/dist-packages"))
    assert len(packages) == 1
    assert sorted(p.name for p in (packages[0] / "varnel").iterdir() if not p.name.startswith("_core")) == [
        "__init__.py", "dask.py", "py.typed"]
    script = ("import json, varnel; g = varnel.Grouper(%r); "
              "print(json.dumps(g.group({'Group':'EM','Spell':{'Id':'S','Episodes':[{'Id':'1','Age':'30',"
              "'Invest':['01'],'Treat':['02']}]}})['Episodes'][0]['HRG']), varnel.__file__)" % str(SAMPLE_DIR))
    result = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True,
                            env={"PYTHONPATH": str(packages[0]), "PATH": "/usr/bin:/bin"}, check=True)
    hrg, where = result.stdout.split()
    assert hrg == '"VB07Z"'
    assert where.startswith(str(packages[0]))
