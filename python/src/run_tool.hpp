// The console tool in the module: condense._condense._run_tool, which
// `python -m condense` calls.
#pragma once

#include <pybind11/pybind11.h>

void define_run_tool(pybind11::module_& module);
