"""Group a Dask data frame: the partitions are grouped where they live.

Each partition goes through :meth:`varnel.Grouper.group_frame` on the
worker that holds it; every worker process prepares its
:class:`varnel.Grouper` once, on first use, and keeps it for later
partitions and later calls. The four tables come back as Dask data frames::

    import dask.dataframe as dd
    import varnel.dask

    ddf = dd.read_csv("extract-*.csv", dtype=str)
    ddf = varnel.dask.partition_by_spell(ddf)
    tables = varnel.dask.group_frame(ddf, "/data/vn2122/", "APC")
    spells, records = dask.compute(tables.spells, tables.records)

**Requirement**: the rows of one spell must lie in one partition, one after
the other, as the rows of a spell do in a CSV extract. A spell cut between
two partitions would be grouped as two spells. An extract read in file
order satisfies this only when no partition boundary falls inside a spell;
:func:`partition_by_spell` (or ``repartition=True``) moves rows so that it
holds, keeping the order of the rows within each spell.

Compute the tables together (``dask.compute(t.spells, t.records, ...)``)
or persist them: each partition is then grouped once for all four.
"""

from __future__ import annotations

import threading
import warnings
from typing import Any, Mapping, Optional, Sequence, Union

import numpy as np
import pandas as pd

import varnel

__all__ = ["group_frame", "partition_by_spell", "grouper"]

_SPELL_ID = "Spell.Id"
_ORDER = "__varnel_order__"
_TABLES = varnel.GroupedFrames._fields

# The Groupers of this process, by data folder and key.
_groupers: dict = {}
_groupers_lock = threading.Lock()


def grouper(data_dir: str, key: Optional[str] = None) -> varnel.Grouper:
    """This process's :class:`varnel.Grouper` for ``data_dir``, prepared on first use."""
    with _groupers_lock:
        found = _groupers.get((data_dir, key))
        if found is None:
            found = varnel.Grouper(data_dir, key=key)
            _groupers[(data_dir, key)] = found
        return found


def _group_partition(part: pd.DataFrame, data_dir: str, key: Optional[str], mode: str,
                     columns: Any, keep: Optional[Sequence[str]], jobs: int) -> pd.DataFrame:
    frames = grouper(data_dir, key).group_frame(part, mode, columns=columns, keep=keep, jobs=jobs)
    # One row holding the four tables, so that one task per partition feeds all four.
    return pd.DataFrame({name: [frame] for name, frame in zip(_TABLES, frames)})


def _table(packed: pd.DataFrame, name: str) -> pd.DataFrame:
    return packed[name].iloc[0]


def group_frame(ddf: Any, data_dir: str, mode: str, columns: Union[None, str, Mapping[str, str], Sequence] = None,
                key: Optional[str] = None, keep: Optional[Sequence[str]] = None, jobs: int = 1,
                repartition: bool = False) -> varnel.GroupedFrames:
    """Groups a Dask data frame in the CSV route's shape; returns the four
    tables as Dask data frames.

    ``data_dir`` (and ``key``) name the data set each worker prepares; the
    folder must be readable on every worker, and here (the tables' columns
    come from its schema). Warnings about cells are raised on the workers,
    in their logs. ``mode``, ``columns`` and
    ``keep`` are those of :meth:`varnel.Grouper.group_frame`; ``jobs`` is the
    number of threads each partition is grouped on. With ``repartition``
    the frame first goes through :func:`partition_by_spell`. The tables'
    partitions follow the input's; their index is a fresh range per
    partition, with unknown divisions.
    """
    varnel._check_jobs(jobs)
    if repartition:
        ddf = partition_by_spell(ddf)
    # The empty tables, with their columns and types, from the frame's meta
    # (its warnings are the workers' to give, for the cells they read).
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varnel.InputWarning)
        meta = grouper(data_dir, key).group_frame(ddf._meta, mode, columns=columns, keep=keep)
    packed_meta = pd.DataFrame({name: pd.Series(dtype=object) for name in _TABLES})
    packed = ddf.map_partitions(_group_partition, data_dir, key, mode, columns, keep, jobs,
                                meta=packed_meta, align_dataframes=False)
    tables = [packed.map_partitions(_table, name, meta=frame).clear_divisions()
              for name, frame in zip(_TABLES, meta)]
    return varnel.GroupedFrames(*tables)


def partition_by_spell(ddf: Any, npartitions: Optional[int] = None) -> Any:
    """The same rows with every spell in one partition, its rows in their order.

    Rows are moved by a hash of ``Spell.Id``; within a partition they keep
    the order they had in the input, so the rows of each spell stay
    consecutive. Without a ``Spell.Id`` column every row is a spell of its
    own and the frame is returned as it is (or repartitioned to
    ``npartitions``).
    """
    if _SPELL_ID not in ddf.columns:
        return ddf if npartitions is None else ddf.repartition(npartitions=npartitions)

    def number(part: pd.DataFrame, partition_info=None) -> pd.DataFrame:
        index = partition_info["number"] if partition_info else 0
        part = part.copy()
        part[_ORDER] = (index << 32) + np.arange(len(part), dtype=np.int64)
        return part

    def restore(part: pd.DataFrame) -> pd.DataFrame:
        part = part.sort_values(_ORDER, kind="stable")
        return part.drop(columns=[_ORDER]).reset_index(drop=True)

    meta = ddf._meta.assign(**{_ORDER: pd.Series(dtype=np.int64)})
    numbered = ddf.map_partitions(number, meta=meta)
    moved = numbered.shuffle(_SPELL_ID, npartitions=npartitions or ddf.npartitions, shuffle="tasks")
    return moved.map_partitions(restore, meta=ddf._meta.reset_index(drop=True))
