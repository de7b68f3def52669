// The passes behind the names the interface code uses.
#include "api/pass_bridge.hpp"

#include "compress/compress_pass.hpp"
#include "expand/expand_pass.hpp"

namespace condense::api {

// Forwards runs and header queries to the two passes and translates each pass's own status into
// the shared PassStatus. Both wrappers own their pass through a pointer, and the header only
// declares the nested Pass. A declared struct cannot later become an alias, so each is defined
// here as an empty type derived from the real pass.
struct CompressEngine::Pass : compress::CompressPass {};
struct ExpandEngine::Pass : expand::ExpandPass {};

CompressEngine::CompressEngine() : pass_(std::make_unique<Pass>()) {}
// Defaulted here, where Pass is complete, because unique_ptr cannot delete an incomplete type.
CompressEngine::~CompressEngine() = default;

PassStatus CompressEngine::run(const uint8_t*& in, const uint8_t* in_end, uint8_t*& out,
                               uint8_t* out_end, bool end_of_input) {
  using Status = compress::CompressPass::Status;
  // The pass advances the caller's own in and out, which are references.
  switch (pass_->run(in, in_end, out, out_end, end_of_input)) {
    case Status::need_input:
      return PassStatus::need_input;
    case Status::need_output:
      return PassStatus::need_output;
    case Status::done:
      break;
  }
  return PassStatus::done;
}

ExpandEngine::ExpandEngine() : pass_(std::make_unique<Pass>()) {}
ExpandEngine::~ExpandEngine() = default;

PassStatus ExpandEngine::run(const uint8_t*& in, const uint8_t* in_end, uint8_t*& out,
                             uint8_t* out_end, bool end_of_input) {
  using Status = expand::ExpandPass::Status;
  switch (pass_->run(in, in_end, out, out_end, end_of_input)) {
    case Status::need_input:
      return PassStatus::need_input;
    case Status::need_output:
      return PassStatus::need_output;
    case Status::done:
      return PassStatus::done;
    case Status::short_header:
      return PassStatus::short_header;
    // Leaves the switch for the final return, so a status without a case would also come out as
    // truncated.
    case Status::truncated:
      break;
  }
  return PassStatus::truncated;
}

bool ExpandEngine::header_known() const {
  return pass_->header_known();
}
uint32_t ExpandEngine::header_count() const {
  return pass_->header_count();
}

}  // namespace condense::api
