// The two passes as the interface code sees them.
//
// The public header declares the functions condense::compress and
// condense::expand, and the passes live in namespaces of the same names, so
// no file may see both. These wrappers hide the passes behind names of their
// own; only pass_bridge.cpp includes the pass headers.
#pragma once

#include <cstdint>
#include <memory>

namespace condense::api {

enum class PassStatus {
  need_input,    // every input byte given was taken; call again with more
  need_output,   // the output space is full; call again with more
  done,          // the stream is complete and every byte of it was handed out
  short_header,  // expanding: the input ended within the 4-byte header
  truncated,     // expanding: the input ended before the header count was reached
};

// The compression pass: produces the coded stream only, not the header.
class CompressEngine {
 public:
  CompressEngine();
  ~CompressEngine();
  // As CompressPass::run: takes input from [in, in_end), puts coded bytes to
  // [out, out_end), advancing both pointers.
  PassStatus run(const uint8_t*& in, const uint8_t* in_end, uint8_t*& out, uint8_t* out_end,
                 bool end_of_input);

 private:
  struct Pass;
  std::unique_ptr<Pass> pass_;
};

// The expansion pass: reads the header itself.
class ExpandEngine {
 public:
  ExpandEngine();
  ~ExpandEngine();
  PassStatus run(const uint8_t*& in, const uint8_t* in_end, uint8_t*& out, uint8_t* out_end,
                 bool end_of_input);
  bool header_known() const;
  uint32_t header_count() const;  // 0 until header_known()

 private:
  struct Pass;
  std::unique_ptr<Pass> pass_;
};

}  // namespace condense::api
