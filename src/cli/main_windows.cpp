// Entry point of the condense console tool on Windows: the command line
// arrives as UTF-16 and is handed on as UTF-8, which the file calls turn back
// into UTF-16, so that any name the system can hold reaches the file.
#include <windows.h>

#include <string>
#include <vector>

#include "cli/run_driver.hpp"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string argument(size > 0 ? static_cast<size_t>(size) : 1, '\0');
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, argument.data(), size, nullptr, nullptr);
    }
    argument.resize(argument.size() - 1);
    arguments.push_back(std::move(argument));
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return condense::cli::run_driver(argc, pointers.data());
}
