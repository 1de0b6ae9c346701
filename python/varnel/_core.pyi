# The C++ side of the package; see varnel.Grouper for the public interface.
from typing import Any, List, Optional, Sequence, Tuple, Union

MAX_JOBS: int

Text = Union[str, bytes]
Column = Tuple[str, Any]  # (name, numpy values)
Table = List[Tuple[str, Any, Any]]  # (name, numpy values, missing mask or None)

class DataSet:
    folder: str
    def process(self, request: Text) -> str: ...
    def process_many(self, requests: Sequence[Text], jobs: int = 1) -> List[str]: ...
    def schema(self) -> str: ...
    def explain(self, request: Text) -> str: ...
    def group_frame(self, columns: Sequence[Column], missing: Tuple[Any, ...], mode: str,
                    column_map: Union[str, Sequence[Tuple[str, str]]], keep: Sequence[str], jobs: int = 1
                    ) -> Tuple[List[Table], List[Tuple[str, int, str, str, str]], List[str]]: ...

def prepare(data_dir: str, key: Optional[str] = None) -> Tuple[Optional[DataSet], Optional[str]]: ...
