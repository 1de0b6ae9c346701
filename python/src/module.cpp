// varnel._core: the C++ side of the Python module. Python passes requests as
// JSON text and gets replies as JSON text; the grouping itself runs without
// the interpreter's lock, on as many threads as asked.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "python/src/dataset.h"

namespace py = pybind11;

namespace vnpy {
namespace {

constexpr unsigned int kMaxJobs = 256;

// Runs work(i) for every i below count on `jobs` threads (this one among
// them); each thread takes the next index as it becomes free.
template <typename Work>
void RunOnThreads(std::size_t count, unsigned int jobs, const Work& work) {
  jobs = static_cast<unsigned int>(std::min<std::size_t>(std::max(jobs, 1u), std::max<std::size_t>(count, 1)));
  std::atomic<std::size_t> next{0};
  auto loop = [&] {
    std::vector<char> buffer;
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i, buffer);
  };
  std::vector<std::thread> threads;
  threads.reserve(jobs - 1);
  for (unsigned int t = 1; t < jobs; ++t) threads.emplace_back(loop);
  loop();
  for (std::thread& thread : threads) thread.join();
}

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

class PyDataSet {
 public:
  explicit PyDataSet(std::shared_ptr<const DataSet> set) : set_(std::move(set)) {}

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
  const std::string& Folder() const { return set_->Folder(); }

 private:
  std::shared_ptr<const DataSet> set_;
};

// (data set, None) when the folder prepared, (None, reason) otherwise.
py::tuple Prepare(const std::string& folder, const std::optional<std::string>& key) {
  PrepareFailure failure;
  std::shared_ptr<const DataSet> set;
  {
    py::gil_scoped_release unlocked;
    set = DataSet::Prepare(folder, key, &failure);
  }
  if (set == nullptr) return py::make_tuple(py::none(), failure.Reason);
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
      .def_property_readonly("folder", &vnpy::PyDataSet::Folder);
  m.def("prepare", &vnpy::Prepare, py::arg("data_dir"), py::arg("key") = py::none(),
        "Prepares a data folder: (data set, None), or (None, the reason it failed).");
  m.attr("MAX_JOBS") = vnpy::kMaxJobs;
}
