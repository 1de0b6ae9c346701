"""Grouper: one request, many requests, the schema, several data sets, and
preparation failures."""

from __future__ import annotations

import ctypes
import json
import os
import shutil
import threading
import time

import pytest

import varnel
from conftest import EXAMPLES, OTHER_KEY, PLUGIN, SAMPLE_DIR, encipher_folder, plain_tables, read_requests

EM1 = {"Group": "EM", "Spell": {"Id": "EM1", "Episodes": [
    {"Id": "1", "Age": "30", "AEPatGroup": "10", "Invest": ["01"], "Treat": ["01", "02"]}]}}


class Plugin:
    """The plug-in loaded as a host loads it, through its exports."""

    def __init__(self, data_dir: str) -> None:
        self.lib = ctypes.CDLL(str(PLUGIN))
        self.lib.CS_Prepare.argtypes = [ctypes.c_char_p]
        self.lib.CS_Prepare.restype = ctypes.c_bool
        self.lib.CS_Process.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint]
        self.lib.CS_Process.restype = ctypes.c_uint
        assert self.lib.CS_Prepare(data_dir.encode())

    def process(self, request: str) -> str:
        size = 1 << 16
        while True:
            buffer = ctypes.create_string_buffer(size)
            result = self.lib.CS_Process(None, request.encode(), buffer, size)
            if result < size:
                return buffer.value.decode()
            size = result + 1


@pytest.fixture(scope="module")
def plugin(sample_dir) -> Plugin:
    return Plugin(sample_dir)


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.stem)
def test_group_equals_the_plugin_for_every_example(grouper, plugin, path):
    lines = [line for line in path.read_text().splitlines() if line.strip()]
    assert lines
    for line in lines:
        expected = json.loads(plugin.process(line))
        assert grouper.group(json.loads(line)) == expected
        assert grouper.group(line) == expected


@pytest.mark.parametrize("request_text", [
    "not json", "", "[]", '{"Spell":{"Id":"S1"}}', b'{"Group":', '{"Group":"EM","Spell":[]}',
])
def test_unreadable_requests_are_answered_with_an_empty_reply(grouper, plugin, request_text):
    assert grouper.group(request_text) == {}
    text = request_text if isinstance(request_text, str) else request_text.decode()
    assert plugin.process(text) == "{}"


def test_group_rejects_what_is_not_a_request(grouper):
    with pytest.raises(TypeError):
        grouper.group(12)
    with pytest.raises(TypeError):
        grouper.group({"Group": "EM", "Spell": {1, 2}})  # not JSON-serialisable


def test_an_unknown_mode_is_answered_as_the_plugin_does(grouper):
    reply = grouper.group({"Group": "RENAL", "Spell": {"Id": "S1", "Episodes": [{"Id": "E1"}]}})
    assert reply == {
        "Success": False,
        "Errors": [{"Field": "PLUGIN",
                    "Message": "Unknown grouping method, please use APC/ACC/PCC/NAC/EM/NCC/RENAL",
                    "Value": "", "Index": "", "Section": "episode"}],
        "Episodes": [{"Id": "E1", "Success": False}],
    }


@pytest.mark.parametrize("jobs", [1, 3, 8])
def test_group_many_keeps_input_order(grouper, jobs):
    requests = [r for path in EXAMPLES for r in read_requests(path)]
    # A generator longer than one chunk, unreadable requests among the rest.
    many = requests * (2 * varnel._CHUNK_PER_JOB * jobs // len(requests) + 2)
    many[5] = "not json"
    expected = [grouper.group(r) for r in many]
    got = list(grouper.group_many((r for r in many), jobs=jobs))
    assert got == expected
    assert got[5] == {}


def test_group_many_of_nothing_yields_nothing(grouper):
    assert list(grouper.group_many([], jobs=4)) == []


@pytest.mark.parametrize("jobs", [0, -1, varnel.MAX_JOBS + 1, 2.0, True])
def test_group_many_refuses_a_wrong_thread_count(grouper, jobs):
    with pytest.raises(ValueError):
        next(grouper.group_many([EM1], jobs=jobs))


def test_grouping_lets_other_python_threads_run(grouper):
    # While this thread groups a long batch in C++, another Python thread
    # must keep running. Holding the interpreter's lock would stop it for
    # the whole call but for one switch interval (5 ms) at its start.
    seen = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            seen.append(time.monotonic())
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        batch = [json.dumps(EM1)] * 20_000
        while True:
            start = time.monotonic()
            grouper._core.process_many(batch, 1)
            end = time.monotonic()
            if end - start > 0.3:
                break
            batch *= 2
    finally:
        stop.set()
        ticker.join()
    inside = [t for t in seen if start + 0.05 < t < end - 0.05]
    assert len(inside) > 10


def test_schema_is_the_plugins_document(grouper):
    schema = grouper.schema()
    assert schema["SchemaHeader"] == {"Format": "SpellEpisode", "Version": "1.4"}
    assert [m["Name"] for m in schema["SpellEpisode"]["Modes"]] == ["APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"]
    schema["SpellEpisode"] = None  # the caller's own copy
    assert grouper.schema()["SpellEpisode"] is not None


def facts(trace: list):
    """Every fact of a trace, depth first."""
    for item in trace:
        if "Step" in item:
            yield from facts(item["Trace"])
        else:
            yield item


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.stem)
def test_an_explanation_carries_the_reply_of_group(grouper, path):
    for request in read_requests(path):
        explained = grouper.explain(request)
        assert explained["Reply"] == grouper.group(request)
        assert explained["Trace"]


def test_an_explanation_names_the_row_that_decided(grouper, other_data_dir):
    # EM1's pairing "I 01+T 02" is line 92 of the sample's TriggerAndRulesToHrg
    # (header included), as the deciphered file the build writes shows.
    plain = (SAMPLE_DIR.parent / "plain" / "TriggerAndRulesToHrg.csv").read_text().splitlines()
    row = plain.index("EM,Combination,I 01+T 02,TRUE,VB07Z,Imaging with wound closure,TRUE,") + 1
    decided = [f for f in facts(grouper.explain(EM1)["Trace"])
               if f.get("Subject") == "VB07Z" and f.get("Table") == "TriggerAndRulesToHrg.csv.enc"]
    assert decided and all(f["Row"] == row for f in decided)
    assert decided[0]["RowText"][4] == "VB07Z"
    # The other data set explains with its own tables.
    other = varnel.Grouper(other_data_dir, key=OTHER_KEY).explain(EM1)
    assert other["Reply"]["Episodes"][0]["HRG"] == "VB05Z"
    assert any(f.get("Subject") == "VB05Z" and f.get("Row") == row for f in facts(other["Trace"]))


def test_an_unreadable_request_is_explained_as_such(grouper):
    explained = grouper.explain("not json")
    assert explained["Reply"] == {}
    assert "cannot be read" in explained["Trace"][0]["Text"]


def test_two_data_sets_in_one_process(grouper, other_data_dir):
    other = varnel.Grouper(other_data_dir, key=OTHER_KEY)
    assert grouper.group(EM1)["Episodes"][0]["HRG"] == "VB07Z"
    assert other.group(EM1)["Episodes"][0]["HRG"] == "VB05Z"
    # Interleaved on threads, each keeps its own tables.
    both = [EM1] * 5000
    results = {}

    def run(name, g):
        results[name] = {r["Episodes"][0]["HRG"] for r in g.group_many(both, jobs=2)}

    threads = [threading.Thread(target=run, args=(n, g)) for n, g in (("sample", grouper), ("other", other))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {"sample": {"VB07Z"}, "other": {"VB05Z"}}


def test_the_key_setting_is_read_when_no_key_is_given(other_data_dir, monkeypatch):
    with pytest.raises(varnel.PreparationError):
        varnel.Grouper(other_data_dir)  # no key file there, none in the environment
    monkeypatch.setenv("VN_TABLE_FILE_KEY", OTHER_KEY)
    assert varnel.Grouper(other_data_dir).group(EM1)["Episodes"][0]["HRG"] == "VB05Z"


def test_an_explicit_key_leaves_the_environment_as_it_was(other_data_dir, monkeypatch):
    monkeypatch.setenv("VN_TABLE_FILE_KEY", "Some-other-key1")
    varnel.Grouper(other_data_dir, key=OTHER_KEY)
    assert os.environ["VN_TABLE_FILE_KEY"] == "Some-other-key1"


def test_an_explicit_key_never_enters_the_process_environment(other_data_dir):
    # The C library's own view of the environment, read while preparations
    # run on another thread (they release the interpreter's lock).
    libc = ctypes.CDLL(None)
    libc.getenv.restype = ctypes.c_char_p
    seen = set()
    done = threading.Event()

    def watch():
        while not done.is_set():
            seen.add(libc.getenv(b"VN_TABLE_FILE_KEY"))

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        for _ in range(5):
            varnel.Grouper(other_data_dir, key=OTHER_KEY)
    finally:
        done.set()
        watcher.join()
    assert seen == {None}


def broken_sample(tmp_path, case):
    """The sample data with one fault."""
    folder = tmp_path / "data"
    shutil.copytree(SAMPLE_DIR, folder)
    if case == "missing table":
        (folder / "Code.csv.enc").unlink()
    elif case == "ended early":
        # A row of five fields as the sixth row of Lists (which has no header).
        tables = plain_tables()
        rows = tables["Lists"].split("\n")
        rows.insert(5, "a,b,c,d,e")
        encipher_folder({"Lists": "\n".join(rows)}, folder, SAMPLE_KEY)
    elif case == "missing name":
        # No row of the list PNCO, which only the admitted-care method binds.
        rows = [r for r in plain_tables()["Lists"].split("\n") if not r.startswith("PNCO,")]
        encipher_folder({"Lists": "\n".join(rows)}, folder, SAMPLE_KEY)
    else:
        (folder / "TableFileKey.txt").unlink()
    return folder


SAMPLE_KEY = (SAMPLE_DIR / "TableFileKey.txt").read_text().strip()


@pytest.mark.parametrize("case, key, words", [
    ("missing table", None, ["Code.csv.enc", "cannot be opened"]),
    ("ended early", None, ["Lists.csv.enc: row 6 has 5 fields"]),
    ("missing name", None, ['APC does not prepare: list "PNCO" (Lists.csv.enc)']),
    ("short key", "Short-key", ["9 characters", "15", "the key argument of Grouper"]),
    ("wrong key", OTHER_KEY, ["ValidationLists.csv.enc", "the key argument of Grouper"]),
    ("no key", "", ["key"]),
])
def test_a_failed_preparation_says_why_and_never_the_key(tmp_path, case, key, words):
    folder = broken_sample(tmp_path, case)
    with pytest.raises(varnel.PreparationError) as raised:
        varnel.Grouper(folder, key=key or None)
    error = raised.value
    for word in words:
        assert word in error.reason
    assert error.reason in str(error)
    assert error.data_dir == str(folder)
    for text in (str(error), repr(error), error.reason):
        assert SAMPLE_KEY not in text
        if key:
            assert key not in text


def test_a_failed_preparation_leaves_other_data_sets_working(grouper, tmp_path):
    with pytest.raises(varnel.PreparationError):
        varnel.Grouper(tmp_path / "nowhere")
    assert grouper.group(EM1)["Episodes"][0]["HRG"] == "VB07Z"
