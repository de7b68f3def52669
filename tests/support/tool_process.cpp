// The console tool run as a process: what is the same on every system.
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

// The emulator's command, empty natively (CONDENSE_TARGET_EMULATOR, its
// words as string literals separated by commas, from CMake).
const std::vector<std::string>& emulator() {
  static const std::vector<std::string> command{CONDENSE_TARGET_EMULATOR};
  return command;
}

}  // namespace

std::string fault_shim_path() {
  return CONDENSE_FAULT_SHIM_PATH;
}

bool target_is_emulated() {
  return !emulator().empty();
}

TargetCommand target_command(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& program_environment) {
  TargetCommand command;
  if (target_is_emulated()) {
    command.argv = emulator();
    // qemu-user sets `-E NAME=VALUE` in the environment of the program it
    // runs, and only there.
    for (const std::string& entry : program_environment) {
      command.argv.insert(command.argv.end(), {"-E", entry});
    }
  } else {
    command.environment = program_environment;
  }
  command.argv.push_back(program);
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  return command;
}

ToolOutcome run_tool_with_faults(const std::vector<std::string>& args, const Faults& faults) {
  ToolProcess process;
  process.args = args;
  process.faults = faults;
  return run_tool_process(process);
}

}  // namespace condense::testing
