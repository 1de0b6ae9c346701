"""Group hospital activity into Healthcare Resource Groups from Python.

The package drives the grouping core of the VN_2122 plug-in directly, in the
same process, without the plug-in's exported functions::

    import varnel
    g = varnel.Grouper("build/data/sample/")
    reply = g.group({"Group": "EM", "Spell": {"Id": "S1", "Episodes": [{"Id": "A1"}]}})

A :class:`Grouper` holds one prepared data set; several may live in one
process, each with its own data. Grouping runs without the interpreter's
lock, so :meth:`Grouper.group_many` and :meth:`Grouper.group_frame` use as
many threads as ``jobs`` asks for. :mod:`varnel.dask` runs
:meth:`Grouper.group_frame` over the partitions of a Dask data frame.
"""

from __future__ import annotations

import itertools
import json
import os
import warnings
from typing import Any, Iterable, Iterator, List, Mapping, NamedTuple, Optional, Sequence, Tuple, Union

from . import _core

__all__ = ["Grouper", "GroupedFrames", "InputWarning", "PreparationError", "frame_of_requests", "MAX_JOBS"]

__version__ = "1.0"

#: The largest number of threads a call may group on.
MAX_JOBS: int = _core.MAX_JOBS

Request = Union[Mapping[str, Any], str, bytes]

# Requests handed to the core at once by group_many, per thread.
_CHUNK_PER_JOB = 512

# Warnings of one kind given per frame before the rest are only counted, as
# the command line does.
_WARNINGS_PER_KIND = 10

ColumnMap = Union[None, str, os.PathLike, Mapping[str, str], Sequence[Tuple[str, str]]]


class PreparationError(RuntimeError):
    """A data folder did not prepare.

    ``reason`` says why, as ``varnel tables check`` would: a key that is
    missing or unusable (never the key itself), a table file that cannot be
    opened or ended early, the row that names a missing list or rule, a
    name a grouping method relies on that is missing. ``data_dir`` is the
    folder.
    """

    def __init__(self, data_dir: str, reason: str) -> None:
        super().__init__(f"the data folder {data_dir} did not prepare: {reason}")
        self.data_dir = data_dir
        self.reason = reason


class GroupedFrames(NamedTuple):
    """The four flat tables of a grouped data frame, as pandas data frames.

    They have the columns of the CSV route's tables of the same names:
    ``spells`` one row per spell, ``records`` one row per episode or
    record, ``unbundled`` one row per unbundled HRG, ``errors`` one row per
    error.
    """

    spells: Any
    records: Any
    unbundled: Any
    errors: Any


class InputWarning(UserWarning):
    """A cell of a data frame that the reference data will not match as it
    stands, or columns that set no field; the same diagnostics as the CSV
    route's.

    ``kind`` names the kind ("placeholder for a missing value", "code with
    a dot", "code in lower case", "unused columns"), ``row`` is the row's
    position in the frame (from 0; -1 for the unused columns), ``field``
    the field (or the column names), ``value`` the cell as given.
    """

    def __init__(self, message: str, kind: str = "", row: int = -1, field: str = "", value: str = "") -> None:
        super().__init__(message)
        self.kind = kind
        self.row = row
        self.field = field
        self.value = value


def _request_text(request: Request) -> Union[str, bytes]:
    if isinstance(request, (str, bytes)):
        return request
    if not isinstance(request, Mapping):
        raise TypeError(f"a request is a dict or its JSON text, not {type(request).__name__}")
    return json.dumps(request, ensure_ascii=False, separators=(",", ":"))


def _column_map(columns: ColumnMap) -> Union[str, List[Tuple[str, str]]]:
    """The column map as the core takes it: the path of a map file, or
    (extract header, field name) pairs in map order."""
    if columns is None:
        return []
    if isinstance(columns, (str, os.PathLike)):
        return os.fspath(columns)
    if isinstance(columns, Mapping):
        return [(str(h), str(f)) for h, f in columns.items()]
    return [(str(h), str(f)) for h, f in columns]


def _frame_columns(df: Any) -> list:
    """The frame's columns as (header, numpy values) pairs: numbers and
    bools as they are, anything else as objects (pandas' own missing values
    among them, see _MISSING)."""
    import numpy as np

    columns = []
    for position in range(df.shape[1]):
        series = df.iloc[:, position]
        if isinstance(series.dtype, np.dtype) and series.dtype.kind in "iubf":
            values = series.to_numpy()
        else:
            values = series.to_numpy(dtype=object)
        columns.append((str(df.columns[position]), values))
    return columns


def _missing_values() -> tuple:
    """The objects besides None and NaN that stand for a missing cell."""
    import pandas as pd

    return (pd.NA, pd.NaT)


def _frames(tables: list) -> GroupedFrames:
    import pandas as pd

    frames = []
    for table in tables:
        data = {}
        for name, values, missing in table:
            if missing is not None:
                values = pd.arrays.IntegerArray(values, missing)
            data[name] = values
        frames.append(pd.DataFrame(data, columns=[c[0] for c in table]))
    return GroupedFrames(*frames)


def _warn(found: list, unused: list, stacklevel: int) -> None:
    if unused:
        names = ", ".join(unused)
        warnings.warn(InputWarning(f"columns that set no field of the mode, ignored: {names}",
                                   "unused columns", -1, names), stacklevel=stacklevel)
    counts: dict = {}
    for kind, row, field, value, message in found:
        counts[kind] = counts.get(kind, 0) + 1
        if counts[kind] <= _WARNINGS_PER_KIND:
            warnings.warn(InputWarning(f"row {row}: {message}", kind, row, field, value), stacklevel=stacklevel)
    for kind, count in counts.items():
        if count > _WARNINGS_PER_KIND:
            warnings.warn(InputWarning(f"{count - _WARNINGS_PER_KIND} more rows with a {kind}", kind),
                          stacklevel=stacklevel)


def _check_jobs(jobs: int) -> int:
    if not isinstance(jobs, int) or isinstance(jobs, bool) or not 1 <= jobs <= MAX_JOBS:
        raise ValueError(f"jobs must be a number from 1 to {MAX_JOBS}")
    return jobs


def frame_of_requests(requests: Iterable[Request]) -> Any:
    """The extract of requests: a pandas frame in the shape group_frame takes.

    One row per record (episode), in request order: the spell's members as
    ``Spell.X`` columns, the record's single fields under their names, a
    list field spread over the columns ``X_1``, ``X_2``, ... (cells beyond
    a record's own list are missing). Members that are neither texts nor
    lists of texts are left out.
    """
    import pandas as pd

    rows = []
    for request in requests:
        if isinstance(request, (str, bytes)):
            request = json.loads(request)
        spell = request.get("Spell") or {}
        base = {"Spell." + k: v for k, v in spell.items() if k != "Episodes" and isinstance(v, str)}
        for record in spell.get("Episodes") or []:
            row = dict(base)
            for name, value in record.items():
                if isinstance(value, str):
                    row[name] = value
                elif isinstance(value, list):
                    row.update({f"{name}_{n}": v for n, v in enumerate(value, 1) if isinstance(v, str)})
            rows.append(row)
    return pd.DataFrame(rows, dtype=object)


class Grouper:
    """One prepared data set: reference data and its grouping methods.

    ``data_dir`` is a folder holding the six enciphered table files (a
    trailing separator is optional). ``key`` is the 15-character table-file
    key; when ``None`` it is read as the plug-in reads it: from the
    environment variable ``VN_TABLE_FILE_KEY``, else from the first line of
    ``TableFileKey.txt`` in the folder.

    Raises :class:`PreparationError` when the data does not load or a
    grouping method does not prepare. After that the object is immutable:
    it may be shared by any number of threads.
    """

    def __init__(self, data_dir: Union[str, os.PathLike], key: Optional[str] = None) -> None:
        folder = os.fspath(data_dir)
        core, reason = _core.prepare(folder, key)
        if core is None:
            raise PreparationError(folder, reason)
        self._core = core

    @property
    def data_dir(self) -> str:
        """The data folder, ending with its separator."""
        return self._core.folder

    def group(self, request: Request) -> dict:
        """Groups one request and returns the reply.

        ``request`` is a dict in the plug-in's request shape (or its JSON
        text); the reply is the dict of the JSON that ``CS_Process`` writes
        for it, ``{}`` for a request that cannot be read.
        """
        return json.loads(self._core.process(_request_text(request)))

    def group_many(self, requests: Iterable[Request], jobs: int = 1) -> Iterator[dict]:
        """Groups requests on ``jobs`` threads; yields the replies in input order.

        The requests are taken from the iterable in chunks, so it may be a
        generator of any length; each chunk is grouped without the
        interpreter's lock while other Python threads go on.
        """
        _check_jobs(jobs)
        chunk = _CHUNK_PER_JOB * jobs
        iterator = iter(requests)
        while True:
            texts = [_request_text(r) for r in itertools.islice(iterator, chunk)]
            if not texts:
                return
            for reply in self._core.process_many(texts, jobs):
                yield json.loads(reply)

    def group_frame(self, df: Any, mode: str, columns: ColumnMap = None, jobs: int = 1,
                    keep: Optional[Sequence[str]] = None) -> GroupedFrames:
        """Groups a pandas data frame in the shape of a CSV extract.

        The frame's columns follow the CSV route's rules: a column
        ``Spell.X`` sets the spell-level field X, any other the record-level
        field of that name; a list field such as ``Diagnosis`` takes every
        column ``Diagnosis``, ``Diagnosis_n``, ``Diagnosisn`` or
        ``Diagnosis_0n`` in the order of n, empty cells dropped; consecutive
        rows with the same ``Spell.Id`` form one spell (without that column
        each row is a spell whose ``Spell.Id`` is its ``Id``). ``columns``
        renames the frame's own headers to field names: the path of a column
        map file as the command line's ``--columns`` takes it, a dict, or a
        sequence of (header, field) pairs (a field given to several headers
        fills its list in map order). ``keep`` names input columns carried
        through to ``records``.

        Cells are read as the CSV route reads them: texts as they stand
        (surrounding spaces trimmed); a missing value (None, NaN, NA) as an
        empty cell; integers, and floats with an integral value, as their
        digits (an age of 45.0 is "45"). Codes read as numbers lose their
        leading zeros, so read extracts with ``dtype=str``. Cells the
        reference data will not match as they stand (``NaN`` or ``NULL``
        written as a text, a code with a dot or in lower case) and columns
        that set no field raise :class:`InputWarning` warnings, at most ten
        per kind and then a count.

        Returns the four tables as data frames with the CSV route's columns:
        ``ErrorCount``, ``Position`` as integers, ``Days`` as a nullable
        integer, ``Success`` as bool, every other column as text. The rows
        go to the core without a JSON round trip through Python objects and
        are grouped on ``jobs`` threads without the interpreter's lock.
        """
        _check_jobs(jobs)
        if not hasattr(df, "iloc") or getattr(df, "ndim", 0) != 2:
            raise TypeError(f"group_frame takes a pandas DataFrame, not {type(df).__name__}")
        tables, found, unused = self._core.group_frame(
            _frame_columns(df), _missing_values(), mode, _column_map(columns), list(keep or []), jobs)
        _warn(found, unused, stacklevel=3)
        return _frames(tables)

    def schema(self) -> dict:
        """The schema document: the grouping methods and their input and output fields."""
        return json.loads(self._core.schema())

    def explain(self, request: Request) -> dict:
        """Groups one request with a trace of every step and says why.

        Returns ``{"Reply": ..., "Trace": [...]}``: the reply exactly as
        :meth:`group` gives it, and the steps of grouping, each
        ``{"Step": name, "Trace": [...]}``, with their facts, each with
        ``"Fact"`` (its kind), ``"Text"`` (in words) and, where they apply,
        ``"Subject"``, ``"Value"``, ``"Detail"``, ``"Position"``,
        ``"Holds"``, and ``"Table"``, ``"Row"`` and ``"RowText"``: the
        table file and row (counted in the deciphered file, header
        included) of the reference data that decided, as ``varnel
        explain`` shows them.
        """
        return json.loads(self._core.explain(_request_text(request)))

    def __repr__(self) -> str:
        return f"varnel.Grouper({self.data_dir!r})"
