// condense._condense._run_tool: the console tool's own driver, run in this
// process, for `python -m condense`.
#include "run_tool.hpp"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cli/run_driver.hpp"

namespace py = pybind11;

namespace {

// An argument as the tool receives it from the system: a str is encoded as
// os.fsencode() does (so a name that is not valid UTF-8, which sys.argv holds
// with surrogate escapes, reaches the driver as its very bytes), and bytes
// are taken as they are.
std::string argument_bytes(py::handle argument) {
  py::bytes encoded;
  if (PyUnicode_Check(argument.ptr())) {
    encoded = py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(argument.ptr()));
    if (!encoded) throw py::error_already_set();
  } else if (PyBytes_Check(argument.ptr())) {
    encoded = py::reinterpret_borrow<py::bytes>(argument);
  } else {
    throw py::type_error("the tool's arguments are str or bytes");
  }
  std::string bytes = encoded;
  if (std::memchr(bytes.data(), '\0', bytes.size()) != nullptr) {
    throw py::value_error("embedded null byte");
  }
  return bytes;
}

int run_tool(const py::sequence& arguments) {
  std::vector<std::string> words;
  for (const py::handle argument : arguments) words.push_back(argument_bytes(argument));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  py::gil_scoped_release nogil;
  // The driver keeps its blocks and its interrupt cleanup for the whole
  // process: one run at a time.
  static std::mutex one_run;
  const std::lock_guard<std::mutex> lock(one_run);
  return condense::cli::run_driver(static_cast<int>(words.size()), argv.data());
}

}  // namespace

void define_run_tool(py::module_& module) {
  module.def("_run_tool", &run_tool, py::arg("argv"),
             "_run_tool(argv) -> int\n\n"
             "Runs the console tool on argv (the program's name, then its arguments: str or\n"
             "bytes) in this process and returns its exit status. As the tool does, it\n"
             "reopens closed descriptors 0 to 2 on the null device, writes its text to\n"
             "descriptors 1 and 2, ignores SIGPIPE and, once the output is open, handles\n"
             "SIGINT, SIGTERM and SIGHUP by removing the output and ending the process by\n"
             "that signal. The handlers stay: this is for a process that ends after it, as\n"
             "`python -m condense` does.");
}
