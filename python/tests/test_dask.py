"""varnel.dask: a Dask frame grouped on a local cluster of two worker
processes gives the tables group_frame gives."""

from __future__ import annotations

import warnings

import pandas as pd
import pytest

import varnel
import varnel.dask
from test_frame import example_frame

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                           dashboard_address=None, worker_dashboard_address=None)
    with cluster, distributed.Client(cluster, timeout=60) as c:
        yield c


def spread_frame() -> pd.DataFrame:
    """Many admitted-care spells, of one and two episodes, in extract order."""
    base = example_frame("APC")
    base["Spell.Id"] = base["Spell.Id"].fillna("none")  # one example has no spell Id
    two = base.iloc[[0]].assign(Id="02")
    base = pd.concat([base.iloc[[0]], two, base.iloc[1:]], ignore_index=True)
    return pd.concat([base.assign(**{"Spell.Id": base["Spell.Id"] + f"-{k}"}) for k in range(12)],
                     ignore_index=True)


def in_spell_order(frame: pd.DataFrame) -> pd.DataFrame:
    # The partitions come back in their own order; within a spell the rows
    # keep theirs (a stable sort by spell only).
    return frame.sort_values("Spell.Id", kind="stable").reset_index(drop=True)


def test_a_dask_frame_on_two_workers_gives_the_tables_of_group_frame(client, grouper, sample_dir):
    df = spread_frame()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varnel.InputWarning)
        expected = grouper.group_frame(df, "APC")
        # Five partitions whose boundaries fall inside spells: repartition moves them.
        ddf = dd.from_pandas(df, npartitions=5, sort=False)
        tables = varnel.dask.group_frame(ddf, sample_dir, "APC", repartition=True)
    computed = [f.result(timeout=120) for f in client.compute(list(tables))]
    assert len(computed) == 4
    for name, got, want in zip(varnel.GroupedFrames._fields, computed, expected):
        assert list(got.columns) == list(want.columns), name
        pd.testing.assert_frame_equal(in_spell_order(got), in_spell_order(want), obj=name)
    # Each worker prepared its Grouper once, for all of its partitions.
    prepared = client.run(lambda: len(varnel.dask._groupers))
    assert sorted(prepared.values()) == [1, 1]


def test_partition_by_spell_keeps_each_spell_whole_and_in_order(client):
    df = spread_frame()[["Spell.Id", "Id"]]
    moved = varnel.dask.partition_by_spell(dd.from_pandas(df, npartitions=4, sort=False), npartitions=3)
    parts = [f.result(timeout=120) for f in client.compute(moved.to_delayed())]
    assert len(parts) == 3
    homes = {}
    for number, part in enumerate(parts):
        for spell in part["Spell.Id"].unique():
            assert homes.setdefault(spell, number) == number
    joined = in_spell_order(pd.concat(parts, ignore_index=True))
    pd.testing.assert_frame_equal(joined, in_spell_order(df.reset_index(drop=True)))
