// varnel._core: the C++ side of the Python module. Requests come as JSON
// text and replies go back as JSON text; a data frame comes as its columns
// and its tables go back as columns. The grouping itself runs without the
// interpreter's lock, on as many threads as asked.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/src/cells.h"
#include "python/src/dataset.h"
#include "python/src/frame.h"
#include "python/src/threads.h"
#include "tools/batch/source.h"

namespace py = pybind11;

namespace vnpy {
namespace {

constexpr unsigned int kMaxJobs = 256;

// The UTF-8 bytes of a str or bytes object; the pointer lives as long as
// the object does.
const char* TextOf(const py::handle& item) {
  if (PyUnicode_Check(item.ptr())) {
    const char* text = PyUnicode_AsUTF8(item.ptr());
    if (text == nullptr) throw py::error_already_set();
    return text;
  }
  if (PyBytes_Check(item.ptr())) return PyBytes_AS_STRING(item.ptr());
  throw py::type_error("a request must be JSON text (str or bytes)");
}

unsigned int CheckedJobs(int jobs) {
  if (jobs < 1 || jobs > static_cast<int>(kMaxJobs)) {
    throw py::value_error("jobs must be a number from 1 to " + std::to_string(kMaxJobs));
  }
  return static_cast<unsigned int>(jobs);
}


// One column of a grouped table as a numpy array: the counts as integers,
// Success as bools, the day count of an unbundled entry as integers with a
// mask for the empty ones (made a nullable integer column in Python), and
// everything else as the texts of the table.
enum class ColumnKind { kText, kCount, kFlag, kOptionalCount };

ColumnKind KindOf(vn::batch::Table table, const std::string& name) {
  using vn::batch::Table;
  if (table == Table::kSpells || table == Table::kRecords) {
    if (name == "Success") return ColumnKind::kFlag;
    if (name == "ErrorCount") return ColumnKind::kCount;
  } else if (table == Table::kUnbundled) {
    if (name == "Position") return ColumnKind::kCount;
    if (name == "Days") return ColumnKind::kOptionalCount;
  }
  return ColumnKind::kText;
}

int64_t CountOf(std::string_view text, bool* present) {
  int64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  *present = !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
  return *present ? value : 0;
}

// The cells of one column of a table, across the blocks, in order.
class ColumnCells {
 public:
  ColumnCells(const std::vector<TableBlock>& blocks, std::size_t table, std::size_t column)
      : blocks_(blocks), table_(table), column_(column) {}
  std::size_t Rows() const {
    std::size_t rows = 0;
    for (const TableBlock& block : blocks_) rows += block[table_].Rows();
    return rows;
  }
  // Calls each(row, text) for every cell.
  template <typename Each>
  void ForEach(const Each& each) const {
    std::size_t row = 0;
    for (const TableBlock& block : blocks_) {
      const TableCells& cells = block[table_];
      for (std::size_t r = 0; r < cells.Rows(); ++r) each(row++, cells.Cell(r * cells.Columns + column_));
    }
  }

 private:
  const std::vector<TableBlock>& blocks_;
  std::size_t table_;
  std::size_t column_;
};

py::tuple ColumnOf(const ColumnCells& cells, vn::batch::Table table, const std::string& name) {
  const auto rows = static_cast<py::ssize_t>(cells.Rows());
  switch (KindOf(table, name)) {
    case ColumnKind::kText: {
      py::array values(py::dtype("object"), std::vector<py::ssize_t>{rows});
      PyObject** out = static_cast<PyObject**>(values.mutable_data());
      PyObject* last = nullptr;  // repeated texts (a spell's Id on its records) share one object
      std::string_view lastText;
      cells.ForEach([&](std::size_t row, std::string_view text) {
        PyObject* item;
        if (last != nullptr && text == lastText) {
          item = last;
          Py_INCREF(item);
        } else {
          item = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
          if (item == nullptr) throw py::error_already_set();
          last = item;
          lastText = text;
        }
        Py_XDECREF(out[row]);
        out[row] = item;
      });
      return py::make_tuple(name, values, py::none());
    }
    case ColumnKind::kFlag: {
      py::array_t<bool> values(rows);
      bool* out = values.mutable_data();
      cells.ForEach([&](std::size_t row, std::string_view text) { out[row] = text == "true"; });
      return py::make_tuple(name, values, py::none());
    }
    case ColumnKind::kCount:
    case ColumnKind::kOptionalCount: {
      py::array_t<int64_t> values(rows);
      py::array_t<bool> missing(rows);
      int64_t* out = values.mutable_data();
      bool* gaps = missing.mutable_data();
      bool anyGap = false;
      cells.ForEach([&](std::size_t row, std::string_view text) {
        bool present = false;
        out[row] = CountOf(text, &present);
        gaps[row] = !present;
        anyGap = anyGap || !present;
      });
      const bool masked = KindOf(table, name) == ColumnKind::kOptionalCount || anyGap;
      return py::make_tuple(name, values, masked ? py::object(missing) : py::object(py::none()));
    }
  }
  return py::make_tuple(name, py::none(), py::none());
}

// A column map given as the path of a map file (read as the command line
// reads --columns) or as a sequence of (header, field) pairs.
std::vector<vn::batch::ColumnMapEntry> ColumnMapOf(const py::object& given) {
  std::vector<vn::batch::ColumnMapEntry> map;
  if (py::isinstance<py::str>(given)) {
    const std::string path = py::str(given);
    vn::batch::FileSource file;
    std::string error;
    if (!file.Open(path, &error) || !vn::batch::ReadColumnMap(file, &map, &error)) {
      throw py::value_error("the column map " + path + " cannot be read: " + error);
    }
    return map;
  }
  for (const py::handle& pair : py::reinterpret_borrow<py::sequence>(given)) {
    py::sequence entry = py::reinterpret_borrow<py::sequence>(pair);
    if (!py::isinstance<py::sequence>(pair) || py::isinstance<py::str>(pair) || entry.size() != 2) {
      throw py::type_error("a column map entry is a pair (extract header, field name)");
    }
    map.push_back({.Header = py::str(entry[0]), .Field = py::str(entry[1])});
  }
  return map;
}


class PyDataSet {
 public:
  explicit PyDataSet(std::shared_ptr<DataSet> set)
      : set_(std::move(set)), modes_(std::make_shared<ModeList>()) {}

  py::str Process(const py::handle& request) const {
    const char* text = TextOf(request);
    std::string reply;
    {
      py::gil_scoped_release unlocked;
      std::vector<char> buffer;
      reply = set_->Process(text, buffer);
    }
    return py::str(reply);
  }

  py::list ProcessMany(const py::sequence& requests, int jobs) const {
    const unsigned int threads = CheckedJobs(jobs);
    // The items are held here so that their text stays valid while the
    // lock is released, whatever other threads do to the sequence.
    std::vector<py::object> held;
    std::vector<const char*> texts;
    held.reserve(requests.size());
    texts.reserve(requests.size());
    for (const py::handle& item : requests) {
      held.push_back(py::reinterpret_borrow<py::object>(item));
      texts.push_back(TextOf(item));
    }
    std::vector<std::string> replies(texts.size());
    {
      py::gil_scoped_release unlocked;
      RunOnThreads(texts.size(), threads, [&](std::size_t i, std::vector<char>& buffer) {
        replies[i] = set_->Process(texts[i], buffer);
      });
    }
    py::list out(replies.size());
    for (std::size_t i = 0; i < replies.size(); ++i) out[i] = py::str(replies[i]);
    return out;
  }

  std::string Schema() const { return set_->Schema(); }

  py::str Explain(const py::handle& request) const {
    const char* text = TextOf(request);
    std::string explanation;
    {
      py::gil_scoped_release unlocked;
      explanation = set_->Explain(text);
    }
    if (explanation.empty()) throw std::runtime_error("the data folder " + set_->Folder() + " no longer prepares");
    return py::str(explanation);
  }

  // The four tables of a frame and the warnings about its cells; see
  // Grouper.group_frame.
  py::tuple GroupFrame(const py::sequence& columns, const py::tuple& missing, const std::string& mode,
                       const py::object& columnMap, const std::vector<std::string>& keep, int jobs) const {
    FrameRequest request{.Mode = vn::batch::FindMode(Modes(), mode),
                         .ColumnMap = ColumnMapOf(columnMap),
                         .Keep = keep,
                         .Jobs = CheckedJobs(jobs)};
    if (request.Mode == nullptr) {
      std::string names;
      for (const vn::batch::ModeSchema& known : Modes()) names += (names.empty() ? "" : ", ") + known.Name;
      throw py::value_error("no grouping method '" + mode + "'; the data set has " + names);
    }
    const CellTable cells(columns, missing);
    FrameGrouping grouping(*set_, cells, request);
    std::string error;
    if (!grouping.BindFrame(&error)) throw py::value_error(error);
    FrameTables grouped;
    {
      py::gil_scoped_release unlocked;
      grouped = grouping.GroupFrame();
    }
    py::list tables;
    for (std::size_t t = 0; t < vn::batch::kTables; ++t) {
      const auto table = static_cast<vn::batch::Table>(t);
      py::list frameColumns;
      for (std::size_t c = 0; c < grouped.Headers[t].size(); ++c) {
        frameColumns.append(ColumnOf(ColumnCells(grouped.Blocks, t, c), table, grouped.Headers[t][c]));
      }
      tables.append(frameColumns);
    }
    py::list warnings;
    for (const vn::batch::InputWarning& warning : grouped.Warnings) {
      warnings.append(py::make_tuple(std::string(vn::batch::WarningKindName(warning.Kind)),
                                     static_cast<long long>(warning.Line) - 1, warning.Field, warning.Value,
                                     vn::batch::DescribeWarning(warning)));
    }
    return py::make_tuple(tables, warnings, grouped.UnusedColumns);
  }

  // The field lists of the modes, read once from the schema document.
  const std::vector<vn::batch::ModeSchema>& Modes() const {
    std::call_once(modes_->read, [this] {
      std::string error;
      vn::batch::ReadSchema(set_->Schema(), &modes_->modes, &error);
    });
    return modes_->modes;
  }

  const std::string& Folder() const { return set_->Folder(); }

 private:
  std::shared_ptr<DataSet> set_;
  struct ModeList {
    std::once_flag read;
    std::vector<vn::batch::ModeSchema> modes;
  };
  std::shared_ptr<ModeList> modes_;
};


// (data set, None) when the folder prepared, (None, reason) otherwise.
py::tuple Prepare(const std::string& folder, const std::optional<std::string>& key) {
  std::string reason;
  std::shared_ptr<DataSet> set;
  {
    py::gil_scoped_release unlocked;
    set = DataSet::Prepare(folder, key, &reason);
  }
  if (set == nullptr) return py::make_tuple(py::none(), reason);
  return py::make_tuple(PyDataSet(std::move(set)), py::none());
}

}  // namespace
}  // namespace vnpy

PYBIND11_MODULE(_core, m) {
  m.doc() = "The grouping core of the varnel package (use varnel.Grouper).";
  py::class_<vnpy::PyDataSet>(m, "DataSet")
      .def("process", &vnpy::PyDataSet::Process, py::arg("request"),
           "The reply to one JSON request, as JSON text.")
      .def("process_many", &vnpy::PyDataSet::ProcessMany, py::arg("requests"), py::arg("jobs") = 1,
           "The replies to a sequence of JSON requests, in order, grouped on `jobs` threads.")
      .def("schema", &vnpy::PyDataSet::Schema, "The schema document as JSON text.")
      .def("explain", &vnpy::PyDataSet::Explain, py::arg("request"),
           "The explanation of one JSON request: its reply and the trace of its grouping, as JSON text.")
      .def("group_frame", &vnpy::PyDataSet::GroupFrame, py::arg("columns"), py::arg("missing"), py::arg("mode"),
           py::arg("column_map"), py::arg("keep"), py::arg("jobs") = 1,
           "Groups (header, values) columns, `missing` the objects standing for a missing value: "
           "([four tables of (name, values, missing mask)], "
           "[(kind, row, field, value, message)], [unused columns]).")

      .def_property_readonly("folder", &vnpy::PyDataSet::Folder);
  m.def("prepare", &vnpy::Prepare, py::arg("data_dir"), py::arg("key") = py::none(),
        "Prepares a data folder: (data set, None), or (None, the reason it failed).");
  m.attr("MAX_JOBS") = vnpy::kMaxJobs;
}
