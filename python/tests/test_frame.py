"""group_frame: a pandas frame in the CSV route's shape to the four tables.

The emergency frame's tables are worked out from the sample data's rules
(TriggerAndRulesToHrg 31-em.csv and the Invest/Treat validation lists):
  - the HRG of an attendance is the lowest of the HRGs its pairings
    "I <investigation>+T <treatment>" give; patient group 40 then makes it
    VB01Z; "I 03+T 03" gives VB08Z only at an age of 0 or 1;
  - a blank Age is the error "Age" "is blank" (no index); an investigation
    outside the Invest list is "Invest" "is invalid" with its index; either
    error makes the HRG UZ01Z and the record unsuccessful.
"""

from __future__ import annotations

import json
import math
import subprocess
import warnings

import numpy as np
import pandas as pd
import pytest

import varnel
from conftest import EXAMPLES, SOURCE_DIR, VARNEL, read_requests

NaN = math.nan

EM_FRAME = pd.DataFrame({
    "Id": ["A1", "A2", "A3", "A4", "A5"],
    "Age": [30.0, 23.0, NaN, 1.0, 30.0],          # floats, a gap: read as "30", "23", "", "1"
    "AEPatGroup": ["10", 40, None, None, " 10 "],  # an integer in a column of texts, spaces trimmed
    "Invest_1": ["01", NaN, "01", "03", "NaN"],    # "NaN" as a text stays a text
    "Invest_2": [None, "01", None, None, None],
    "Treat1": ["01", "01", "02", "03", "01"],
    "Treat_02": ["02", None, None, None, None],
    "Comment": ["x", "y", "z", "w", "v"],
})

EM_RECORDS = pd.DataFrame({
    "Spell.Id": ["A1", "A2", "A3", "A4", "A5"],
    "Id": ["A1", "A2", "A3", "A4", "A5"],
    "Success": [True, True, False, True, False],
    "HRG": ["VB07Z", "VB01Z", "UZ01Z", "VB08Z", "UZ01Z"],
    "ErrorCount": np.array([0, 0, 1, 0, 1], dtype=np.int64),
})

EM_ERRORS = pd.DataFrame({
    "Spell.Id": ["A3", "A5"],
    "Id": ["A3", "A5"],
    "Field": ["Age", "Invest"],
    "Message": ["is blank", "is invalid"],
    "Value": ["", "NaN"],
    "Index": ["", "0"],
    "Section": ["", ""],
})


def group_quietly(grouper, df, mode, **options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varnel.InputWarning)
        return grouper.group_frame(df, mode, **options)


def test_an_emergency_frame_gives_the_tables_worked_out_by_hand(grouper):
    with pytest.warns(varnel.InputWarning) as caught:
        tables = grouper.group_frame(EM_FRAME, "EM")
    pd.testing.assert_frame_equal(tables.records, EM_RECORDS)
    pd.testing.assert_frame_equal(tables.errors, EM_ERRORS)
    assert list(tables.spells.columns) == ["Spell.Id", "Success", "ErrorCount"]
    assert tables.spells["Spell.Id"].tolist() == ["A1", "A2", "A3", "A4", "A5"]
    assert tables.spells["Success"].tolist() == [True, True, False, True, False]
    assert list(tables.unbundled.columns) == ["Spell.Id", "Id", "Position", "HRG", "Days"]
    assert tables.unbundled.empty

    found = [(w.message.kind, w.message.row, w.message.field, w.message.value) for w in caught]
    assert ("unused columns", -1, "Comment", "") in found
    assert ("placeholder for a missing value", 4, "Invest", "NaN") in found
    # Nothing else in the frame is a cell the data will not match.
    assert {row for _, row, _, _ in found} <= {-1, 4}


@pytest.mark.parametrize("rows, shown", [(10, 10), (13, 10)])
def test_warnings_stop_after_ten_of_a_kind_then_count(grouper, rows, shown):
    df = pd.DataFrame({"Id": [f"R{i}" for i in range(rows)], "Age": "30", "Invest": "NULL", "Treat": "01"})
    with pytest.warns(varnel.InputWarning) as caught:
        grouper.group_frame(df, "EM")
    placeholders = [w.message for w in caught if w.message.kind == "placeholder for a missing value"]
    assert [w.row for w in placeholders if w.row >= 0] == list(range(shown))
    counted = [str(w) for w in placeholders if w.row < 0]
    assert counted == ([f"{rows - 10} more rows with a placeholder for a missing value"] if rows > 10 else [])


def test_kept_columns_are_carried_to_the_records(grouper):
    tables = group_quietly(grouper, EM_FRAME, "EM", keep=["Comment"])
    assert list(tables.records.columns) == list(EM_RECORDS.columns) + ["Comment"]
    assert tables.records["Comment"].tolist() == ["x", "y", "z", "w", "v"]


def test_a_column_map_binds_the_frames_own_headers(grouper):
    own = EM_FRAME.rename(columns={"Id": "ATTENDANCE", "Age": "AGE_YRS", "Invest_1": "INV_A",
                                   "Invest_2": "INV_B", "Treat1": "TRT_A", "Treat_02": "TRT_B"})
    # Two headers for one list field fill it in map order: INV_B's code first.
    column_map = {"ATTENDANCE": "Id", "AGE_YRS": "Age", "INV_B": "Invest", "INV_A": "Invest",
                  "TRT_A": "Treat", "TRT_B": "Treat"}
    tables = group_quietly(grouper, own, "EM", columns=column_map)
    pd.testing.assert_frame_equal(tables.records, EM_RECORDS)


def test_a_column_map_file_is_read_as_the_command_line_reads_it(grouper, tmp_path):
    own = EM_FRAME.rename(columns={"Id": "ATTENDANCE", "Age": "AGE_YRS"})
    path = tmp_path / "map.csv"
    path.write_text("extract;field\r\nATTENDANCE;Id\r\nAGE_YRS;Age\r\n")
    tables = group_quietly(grouper, own, "EM", columns=path)
    pd.testing.assert_frame_equal(tables.records, EM_RECORDS)


def test_consecutive_rows_of_a_spell_are_one_spell(grouper):
    # Two admitted-care episodes of one spell, then a spell of its own, in
    # the shape of the APC012 example: U051 unbundles RD20A (URad), the
    # treatment specialty 315 SD01A (USPC1) with its 5 palliative care days.
    row = {"PROCODET": "RX1", "Age": "76", "SEX": "2", "CLASSPAT": "1", "ADMISORC": "19", "ADMIMETH": "21",
           "DISDEST": "19", "DISMETH": "1", "EpiDur": "9", "MAINSPEF": "300", "TRETSPEF": "315",
           "NEOCARE": "8", "Diagnosis_1": "A419", "Procedure_01": "U051", "Procedure_02": "Z941",
           "SPCDAYS": "5"}
    df = pd.DataFrame([{"Spell.Id": "S1", "Id": "01", **row}, {"Spell.Id": "S2", "Id": "01", **row}])
    tables = grouper.group_frame(df, "APC")
    assert tables.spells["Spell.Id"].tolist() == ["S1", "S2"]
    unbundled = tables.unbundled[tables.unbundled["Spell.Id"] == "S1"].reset_index(drop=True)
    expected = pd.DataFrame({
        "Spell.Id": ["S1"] * 4,
        "Id": ["", "", "01", "01"],
        "Position": np.array([1, 2, 1, 2], dtype=np.int64),
        "HRG": ["RD20A", "SD01A", "RD20A", "SD01A"],
        "Days": pd.array([None, 5, None, 5], dtype="Int64"),
    })
    pd.testing.assert_frame_equal(unbundled, expected)

    two = pd.concat([df.iloc[[0]], df.iloc[[0]].assign(Id="02"), df.iloc[[1]]], ignore_index=True)
    tables = grouper.group_frame(two, "APC")
    assert tables.spells["Spell.Id"].tolist() == ["S1", "S2"]
    assert tables.spells["EpiCount"].tolist() == ["2", "1"]
    assert tables.records[["Spell.Id", "Id"]].values.tolist() == [["S1", "01"], ["S1", "02"], ["S2", "01"]]


def example_frame(mode: str) -> pd.DataFrame:
    return varnel.frame_of_requests(read_requests(SOURCE_DIR / "examples" / f"{mode.lower()}.jsonl"))


@pytest.mark.parametrize("mode", ["APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"])
def test_the_tables_equal_the_csv_routes(grouper, sample_dir, tmp_path, mode):
    df = example_frame("nrd" if mode == "NRD" else mode)
    extract = tmp_path / "extract.csv"
    df.to_csv(extract, index=False)
    out = tmp_path / "out"
    subprocess.run([str(VARNEL), "group", "--data", sample_dir, "--mode", mode, "--out", str(out), str(extract)],
                   check=True, capture_output=True)
    tables = group_quietly(grouper, df, mode)
    for name, frame in zip(varnel.GroupedFrames._fields, tables):
        route = pd.read_csv(out / f"{name}.csv", dtype=str, keep_default_na=False)
        pd.testing.assert_frame_equal(as_table_text(frame), route, check_index_type=False, obj=name)


def test_the_example_extract_gives_the_csv_routes_tables(grouper, sample_dir, tmp_path):
    # The extract with its own headers, its column map file and a kept column,
    # read by pandas as the README shows.
    extract = SOURCE_DIR / "examples" / "extract" / "apc-extract.csv"
    columns = SOURCE_DIR / "examples" / "extract" / "columns.csv"
    out = tmp_path / "out"
    subprocess.run([str(VARNEL), "group", "--data", sample_dir, "--mode", "APC", "--columns", str(columns),
                    "--keep", "WARD", "--out", str(out), str(extract)], check=True, capture_output=True)
    tables = group_quietly(grouper, pd.read_csv(extract, dtype=str), "APC", columns=columns, keep=["WARD"], jobs=3)
    assert len(tables.spells) > 40
    for name, frame in zip(varnel.GroupedFrames._fields, tables):
        route = pd.read_csv(out / f"{name}.csv", dtype=str, keep_default_na=False)
        pd.testing.assert_frame_equal(as_table_text(frame), route, check_index_type=False, obj=name)


def as_table_text(frame: pd.DataFrame) -> pd.DataFrame:
    """A table as the CSV route writes its cells: true/false, digits, empty for no value."""
    text = pd.DataFrame(index=frame.index)
    for name, column in frame.items():
        if column.dtype == bool:
            text[name] = column.map({True: "true", False: "false"})
        elif column.dtype == object:
            text[name] = column
        else:
            text[name] = column.astype(object).map(lambda v: "" if v is pd.NA else str(v))
    return text


def test_many_threads_give_the_same_tables_in_order(grouper):
    base = example_frame("APC")
    base["Spell.Id"] = base["Spell.Id"].fillna("none")  # one example has no spell Id
    df = pd.concat([base.assign(**{"Spell.Id": base["Spell.Id"] + f"-{k}"}) for k in range(60)],
                   ignore_index=True)
    one = group_quietly(grouper, df, "APC", jobs=1)
    many = group_quietly(grouper, df, "APC", jobs=6)
    for a, b in zip(one, many):
        pd.testing.assert_frame_equal(a, b)
    assert one.spells["Spell.Id"].tolist() == list(dict.fromkeys(df["Spell.Id"]))


def test_an_empty_frame_gives_empty_tables_with_their_columns(grouper):
    tables = grouper.group_frame(EM_FRAME.iloc[0:0], "EM", keep=["Comment"])
    assert [len(t) for t in tables] == [0, 0, 0, 0]
    assert list(tables.records.columns) == list(EM_RECORDS.columns) + ["Comment"]
    assert tables.records["ErrorCount"].dtype == np.int64


@pytest.mark.parametrize("options, words", [
    ({"mode": "RENAL"}, "RENAL"),
    ({"mode": "EM", "keep": ["Nowhere"]}, "Nowhere"),
    ({"mode": "EM", "jobs": 0}, "jobs"),
])
def test_a_wrong_call_raises(grouper, options, words):
    with pytest.raises(ValueError, match=words):
        group_quietly(grouper, EM_FRAME, **options)


def test_every_cell_type_reads_as_its_csv_text(grouper):
    # One record per cell type, all bound for Age; the reply's HRG shows
    # what the cell became: "1" (an infant) gives VB08Z with I 03+T 03.
    ages = pd.Series([1, 1.0, np.int8(1), "1", True, pd.NA, 1.5], dtype=object)
    df = pd.DataFrame({"Id": [f"R{i}" for i in range(len(ages))], "Age": ages,
                       "Invest": "03", "Treat": "03"})
    records = group_quietly(grouper, df, "EM").records
    # True reads "True" and 1.5 reads "1.5": no infant's age; NA: blank.
    assert records["HRG"].tolist() == ["VB08Z"] * 4 + ["UZ01Z"] * 3
    for column in (pd.Series([1, 2], dtype="Int64"), pd.Series([1.0, NaN]), np.array([1, 2], dtype=np.uint16)):
        df = pd.DataFrame({"Id": ["R0", "R1"], "Age": column, "Invest": "03", "Treat": "03"})
        assert group_quietly(grouper, df, "EM").records["HRG"].tolist()[0] == "VB08Z"
