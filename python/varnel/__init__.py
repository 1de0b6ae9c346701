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
from typing import Any, Iterable, Iterator, Mapping, NamedTuple, Optional, Union

from . import _core

__all__ = ["Grouper", "GroupedFrames", "PreparationError", "MAX_JOBS"]

__version__ = "1.0"

#: The largest number of threads a call may group on.
MAX_JOBS: int = _core.MAX_JOBS

Request = Union[Mapping[str, Any], str, bytes]

# Requests handed to the core at once by group_many, per thread.
_CHUNK_PER_JOB = 512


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


def _request_text(request: Request) -> Union[str, bytes]:
    if isinstance(request, (str, bytes)):
        return request
    if not isinstance(request, Mapping):
        raise TypeError(f"a request is a dict or its JSON text, not {type(request).__name__}")
    return json.dumps(request, ensure_ascii=False, separators=(",", ":"))


def _check_jobs(jobs: int) -> int:
    if not isinstance(jobs, int) or isinstance(jobs, bool) or not 1 <= jobs <= MAX_JOBS:
        raise ValueError(f"jobs must be a number from 1 to {MAX_JOBS}")
    return jobs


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

    def schema(self) -> dict:
        """The schema document: the grouping methods and their input and output fields."""
        return json.loads(self._core.schema())

    def __repr__(self) -> str:
        return f"varnel.Grouper({self.data_dir!r})"
