"""Shared fixtures: the build tree, the sample data, a second data set.

Run from the top of the tree (the build in build/, or VN_BUILD_DIR):

    PYTHONPATH=build/python /usr/bin/python3 -m pytest python/tests
"""

from __future__ import annotations

import json
import os
import pathlib
import subprocess

import pytest

import varnel

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(os.environ.get("VN_BUILD_DIR") or SOURCE_DIR / "build")
SAMPLE_DIR = BUILD_DIR / "data" / "sample"
VARNEL = BUILD_DIR / "varnel"
PLUGIN = BUILD_DIR / "libProcessorVN_2122.so"
EXAMPLES = sorted((SOURCE_DIR / "examples").glob("*.jsonl"))
EXAMPLES = [p for p in EXAMPLES if not p.name.endswith(".expected.jsonl")]

# A key of the test's own for the second data set; not the sample key.
OTHER_KEY = "Second-set-key!"


@pytest.fixture(autouse=True)
def _no_key_in_environment(monkeypatch):
    monkeypatch.delenv("VN_TABLE_FILE_KEY", raising=False)


@pytest.fixture(scope="session")
def sample_dir() -> str:
    return str(SAMPLE_DIR) + "/"


@pytest.fixture(scope="session")
def grouper(sample_dir) -> varnel.Grouper:
    return varnel.Grouper(sample_dir)


def read_requests(path: pathlib.Path) -> list:
    return [json.loads(line) for line in path.read_text().splitlines() if line.strip()]


def encipher_folder(plain: dict, folder: pathlib.Path, key: str) -> None:
    """Writes the tables of `plain` (file stem to text) enciphered into `folder`."""
    folder.mkdir(parents=True, exist_ok=True)
    key_file = folder.parent / (folder.name + ".key")
    key_file.write_text(key + "\n")
    for stem, text in plain.items():
        source = folder.parent / (folder.name + "-" + stem + ".csv")
        source.write_text(text)
        subprocess.run([str(VARNEL), "tables", "encrypt", "--key-file", str(key_file), str(source),
                        str(folder / (stem + ".csv.enc"))], check=True, capture_output=True)


def plain_tables() -> dict:
    """The deciphered sample tables, as the build joined them."""
    plain_dir = BUILD_DIR / "data" / "plain"
    return {p.stem: p.read_text() for p in sorted(plain_dir.glob("*.csv"))}


@pytest.fixture(scope="session")
def other_data_dir(tmp_path_factory) -> str:
    """The sample data with one change, enciphered with a key of its own and
    without a key file: the pairing "I 01+T 02" gives VB05Z instead of
    VB07Z. EM1's pairings then give VB09Z and VB05Z, and the lowest wins."""
    tables = plain_tables()
    assert tables["TriggerAndRulesToHrg"].count(",VB07Z,") == 1
    tables["TriggerAndRulesToHrg"] = tables["TriggerAndRulesToHrg"].replace(",VB07Z,", ",VB05Z,")
    folder = tmp_path_factory.mktemp("other") / "data"
    encipher_folder(tables, folder, OTHER_KEY)
    return str(folder) + "/"
