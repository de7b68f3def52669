// condense._condense: the Python binding of the public C++ interface.
//
// Every call that codes data takes its input through the buffer protocol
// (no copy), releases the GIL while the library works, and builds the
// resulting bytes object once the GIL is held again. Library errors become
// instances of condense.Error's subclasses, one per Error code; when a call
// meets an error after it has produced bytes, those bytes travel on the
// exception as `.output`, so none is lost. The console tool's own driver is
// there too, for `python -m condense` (run_tool.cpp).
#include <condense/condense.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <condense/condense.hpp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run_tool.hpp"

namespace py = pybind11;

namespace {

// Once the first guess of the room needed is full, output grows by doubling,
// by at least this much.
constexpr std::size_t output_step = std::size_t{1} << 16;

// A guess of the room one call needs: condensed data are mostly smaller
// than their input, and expanded data take the room the library sets aside
// for them, at most one step; either way the room grows when the guess is
// short.
std::size_t room_to_condense(std::size_t input) {
  return std::min(condense::compress_bound(input), input / 2 + 64);
}
std::size_t room_to_expand(std::size_t input) {
  return std::min(output_step, condense::expand_room(input));
}

// ---------------------------------------------------------------- errors

struct ErrorClass {
  condense::Error code;
  const char* name;
  const char* doc;
};

// One row per status of the library but CONDENSE_OK, in the order of their
// values; the names and texts are Python's own.
constexpr ErrorClass error_classes[] = {
    {condense::Error::truncated_input, "TruncatedError",
     "The condensed input ends before its stream does."},
    {condense::Error::output_too_small, "OutputTooSmallError",
     "The output buffer given cannot hold the result."},
    {condense::Error::input_too_large, "InputTooLargeError",
     "More than 2**32 - 1 bytes to condense, which the 4-byte count cannot hold."},
    {condense::Error::output_limit_exceeded, "OutputLimitError",
     "Expanding would produce more than max_length bytes."},
    {condense::Error::io_error, "StreamIOError",
     "A stream could not be read or written, or cannot seek where it must."},
    {condense::Error::invalid_argument, "InvalidArgumentError",
     "A call that the object's state does not allow, such as compress() after flush()."},
    {condense::Error::size_mismatch, "SizeMismatchError",
     "A Compressor received another number of bytes than the size it was told."},
    {condense::Error::out_of_memory, "OutOfMemoryError",
     "Memory for the result could not be allocated."},
    {condense::Error::damaged_input, "DamagedError",
     "The condensed stream expands past the count in its header, which only a damaged\n"
     "stream does; .output holds every byte it expands to."},
};
static_assert(std::size(error_classes) == CONDENSE_STATUS_COUNT - 1,
              "one Python error class per status of the library");
constexpr bool error_classes_in_order() {
  for (std::size_t i = 0; i < std::size(error_classes); ++i) {
    if (static_cast<std::size_t>(error_classes[i].code) != i + 1) return false;
  }
  return true;
}
static_assert(error_classes_in_order(), "row i of error_classes is the status of value i + 1");

// The standard exception that each class also derives from, so that code
// written for the standard library's compression modules catches it where
// it catches theirs: a cut stream as EOFError (as their file objects raise
// it), an I/O failure as OSError, a call out of place as ValueError, a
// failed allocation as MemoryError. None for the others: a damaged stream
// in particular is no early end of input, which EOFError would tell.
PyObject* standard_base(condense::Error code) {
  switch (code) {
    case condense::Error::truncated_input:
      return PyExc_EOFError;
    case condense::Error::io_error:
      return PyExc_OSError;
    case condense::Error::invalid_argument:
      return PyExc_ValueError;
    case condense::Error::out_of_memory:
      return PyExc_MemoryError;
    default:
      return nullptr;
  }
}

// The Python classes, indexed by the numeric code; filled at import.
PyObject* error_types[std::size(error_classes) + 1] = {};

// Sets the Python error for `code`, carrying `output` (the bytes the failing
// call produced before the error) as its `.output`.
void set_error(condense::Error code, const std::vector<std::uint8_t>& output = {}) {
  const auto index = static_cast<std::size_t>(code);
  PyObject* type = index < std::size(error_types) && error_types[index] != nullptr
                       ? error_types[index]
                       : error_types[0];
  py::object error = py::reinterpret_borrow<py::object>(type)(condense::error_name(code));
  error.attr("output") = py::bytes(reinterpret_cast<const char*>(output.data()), output.size());
  PyErr_SetObject(type, error.ptr());
}

[[noreturn]] void raise_error(condense::Error code, const std::vector<std::uint8_t>& output = {}) {
  set_error(code, output);
  throw py::error_already_set();
}

// ---------------------------------------------------------------- input

// A read-only, C-contiguous view of any bytes-like object, held for the
// duration of a call; the exporter cannot resize the object meanwhile.
class InputView {
 public:
  explicit InputView(py::handle object) {
    if (!PyObject_CheckBuffer(object.ptr())) {
      throw py::type_error(std::string("a bytes-like object is required, not '") +
                           Py_TYPE(object.ptr())->tp_name + "'");
    }
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_C_CONTIGUOUS) != 0) {
      PyErr_Clear();
      throw py::value_error("the buffer must be C-contiguous");
    }
  }
  ~InputView() { PyBuffer_Release(&view_); }
  InputView(const InputView&) = delete;
  InputView& operator=(const InputView&) = delete;

  std::span<const std::uint8_t> bytes() const {
    return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
};

// A writable, C-contiguous view of a caller's buffer.
class OutputView {
 public:
  explicit OutputView(py::handle object) {
    if (!PyObject_CheckBuffer(object.ptr())) {
      throw py::type_error(std::string("a writable bytes-like object is required, not '") +
                           Py_TYPE(object.ptr())->tp_name + "'");
    }
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE) != 0) {
      PyErr_Clear();
      throw py::value_error("the output buffer must be writable and C-contiguous");
    }
  }
  ~OutputView() { PyBuffer_Release(&view_); }
  OutputView(const OutputView&) = delete;
  OutputView& operator=(const OutputView&) = delete;

  void* data() const { return view_.buf; }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

py::bytes to_bytes(const std::vector<std::uint8_t>& data) {
  return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
}

// A count argument (size, max_length, header_count): an int from 0 up, or an
// object that converts to one as an index does (a NumPy integer); a bool is
// refused as the mistake it most likely is. A count beyond 64 bits reads as
// UINT64_MAX, which every caller takes as too large or as no bound.
std::uint64_t count(const py::object& value, const char* what, const char* expected) {
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    throw py::type_error(std::string(what) + " must be " + expected);
  }
  const py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  const long long small = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (small == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow < 0 || (overflow == 0 && small < 0)) {
    throw py::value_error(std::string(what) + " must not be negative");
  }
  if (overflow > 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(small);
}

// max_length and size: None, or a count.
std::optional<std::uint64_t> optional_count(const py::object& value, const char* what) {
  if (value.is_none()) return std::nullopt;
  return count(value, what, "an int or None");
}

// ---------------------------------------------------------------- strategies

// Every mode of the library, by value up to the one mode_name() does not
// name; a strategy is named as mode_name() names its mode.
std::vector<condense::Mode> library_modes() {
  std::vector<condense::Mode> modes;
  for (int value = 0; condense::mode_name(static_cast<condense::Mode>(value)) != nullptr; ++value) {
    modes.push_back(static_cast<condense::Mode>(value));
  }
  return modes;
}
const std::vector<condense::Mode>& modes() {
  static const std::vector<condense::Mode> listed = library_modes();
  return listed;
}

// "'exact', 'fast', 'balanced' or 'best'": the strategies, for a message.
std::string strategy_list() {
  std::string list;
  const auto& all = modes();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) list += i + 1 == all.size() ? " or " : ", ";
    list += std::string("'") + condense::mode_name(all[i]) + "'";
  }
  return list;
}

// The strategy= and threads= arguments as the library's Options. Checked
// here, so that a wrong one raises TypeError or ValueError before any object
// is made or any file touched.
condense::Options options_of(const py::object& strategy, const py::object& threads) {
  if (!PyUnicode_Check(strategy.ptr())) {
    throw py::type_error(std::string("strategy must be a str, not ") +
                         Py_TYPE(strategy.ptr())->tp_name);
  }
  condense::Options options;
  const auto& all = modes();
  const auto named = std::find_if(all.begin(), all.end(), [&](condense::Mode mode) {
    return strategy.equal(py::str(condense::mode_name(mode)));
  });
  if (named == all.end()) {
    throw py::value_error("invalid strategy " + py::repr(strategy).cast<std::string>() +
                          ": expected " + strategy_list());
  }
  options.mode = *named;
  const std::uint64_t thread_count = count(threads, "threads", "an int");
  if (thread_count > condense::max_threads) {
    throw py::value_error("threads must be an int from 0 to " +
                          std::to_string(condense::max_threads));
  }
  options.threads = static_cast<unsigned>(thread_count);
  return options;
}

// ---------------------------------------------------------------- drivers

// Runs `step(space)` (a Compressor's or an Expander's update or finish over
// the remaining input), appending its output to `out`, first with `room`
// bytes of space, until it reports done, or until it left room in the output
// (so has nothing more to give now) and `more(progress)` says the call is
// over, or until `out` holds `cap` bytes; at the cap, `step` runs once more
// with no space, so that it can take the input that ends the stream (a
// header of count 0, the bits of the last item) and report done. Returns
// whether it reported done. A library error thrown after output was
// gathered is raised with that output attached.
template <class Step, class More>
bool drive(std::vector<std::uint8_t>& out, std::size_t room, Step step, More more,
           std::size_t cap = SIZE_MAX) {
  std::size_t written = 0;
  bool done = false;
  out.resize(std::min(std::max<std::size_t>(room, 1), cap));
  try {
    for (;;) {
      if (written == out.size() && written < cap) {
        out.resize(std::min(cap, std::max(2 * out.size(), written + output_step)));
      }
      const std::span<std::uint8_t> space(out.data() + written, out.size() - written);
      const condense::Progress progress = step(space);
      written += progress.produced;
      done = progress.done;
      if (done || space.empty()) break;
      if (progress.produced < space.size() && !more(progress)) break;
    }
  } catch (const condense::Exception& e) {
    out.resize(written);
    py::gil_scoped_acquire gil;
    raise_error(e.error(), out);
  }
  out.resize(written);
  return done;
}

py::bytes compress(py::handle data, const py::object& strategy, const py::object& threads) {
  const InputView input(data);
  const condense::Options options = options_of(strategy, threads);
  std::span<const std::uint8_t> rest = input.bytes();
  if (rest.size() > condense::max_input_size) raise_error(condense::Error::input_too_large);
  std::vector<std::uint8_t> out;
  {
    py::gil_scoped_release nogil;
    condense::Compressor compressor(rest.size(), options);
    drive(
        out, room_to_condense(rest.size()),
        [&](std::span<std::uint8_t> space) {
          const condense::Progress progress =
              rest.empty() ? compressor.finish(space) : compressor.update(rest, space);
          rest = rest.subspan(progress.consumed);
          return progress;
        },
        [](const condense::Progress&) { return true; });
  }
  return to_bytes(out);
}

py::bytes expand(py::handle data, const py::object& max_length) {
  const InputView input(data);
  const std::optional<std::uint64_t> limit = optional_count(max_length, "max_length");
  std::vector<std::uint8_t> out;
  std::optional<condense::Error> error;
  {
    py::gil_scoped_release nogil;
    // The library sets the room aside and keeps the bytes decoded before an
    // error, which travel on the exception.
    try {
      condense::expand(input.bytes(), out, limit);
    } catch (const condense::Exception& e) {
      error = e.error();
    }
  }
  if (error) raise_error(*error, out);
  return to_bytes(out);
}

// Writes the expanded form of `data` into `buffer`; returns the bytes written.
std::size_t expand_into(py::handle data, py::handle buffer) {
  const InputView input(data);
  const OutputView output(buffer);
  std::size_t written = 0;
  condense_status status;
  {
    py::gil_scoped_release nogil;
    status = condense_expand(input.bytes().data(), input.bytes().size(), output.data(),
                             output.size(), &written);
  }
  if (status != CONDENSE_OK) {
    // What was written before the failure (the correct start of a truncated
    // stream) also travels on the exception.
    const auto* start = static_cast<const std::uint8_t*>(output.data());
    raise_error(static_cast<condense::Error>(status), {start, start + written});
  }
  return written;
}

// ---------------------------------------------------------------- objects

// True once `expander` has handed out more bytes than its header announces:
// only a damaged stream does, and the Expander's next call raises
// DamagedError, which the call that got those bytes makes at once, with
// them as its output.
bool ran_past_count(const condense::Expander& expander) {
  const std::optional<std::uint32_t> count = expander.expected_size();
  return count && expander.bytes_out() > *count;
}

// InvalidArgumentError (also a ValueError) with a message of its own, for a
// call that the object's state does not allow.
[[noreturn]] void raise_out_of_order(const char* message) {
  PyObject* type = error_types[static_cast<std::size_t>(condense::Error::invalid_argument)];
  py::object error = py::reinterpret_borrow<py::object>(type)(message);
  error.attr("output") = py::bytes();
  PyErr_SetObject(type, error.ptr());
  throw py::error_already_set();
}

// A Compressor in the shape of the standard library's compressor objects:
// compress() each piece, then flush() once, which ends the stream; a call
// after it raises InvalidArgumentError. A holding one (Compressor() told no
// size) keeps the condensed stream until flush(), since the count in its
// header is known only then: compress() returns b"" and flush() the whole
// stream with the true count; should a piece of it be lost (no memory for
// it), every later call raises InvalidArgumentError rather than return a
// stream with a hole. The others hand their output out at once.
class PyCompressor {
 public:
  PyCompressor(condense::Compressor compressor, bool holds)
      : compressor_(std::move(compressor)), holds_(holds) {}

  py::bytes compress(py::handle data) {
    const InputView input(data);
    std::span<const std::uint8_t> rest = input.bytes();
    std::vector<std::uint8_t> out;
    const char* refused = nullptr;
    {
      py::gil_scoped_release nogil;
      const std::lock_guard<std::mutex> busy(mutex_);
      refused = out_of_order("compress() after flush(): the stream has ended");
      if (refused == nullptr) {
        try {
          drive(
              out, room_to_condense(rest.size()),
              [&](std::span<std::uint8_t> space) {
                const condense::Progress progress = compressor_.update(rest, space);
                rest = rest.subspan(progress.consumed);
                return progress;
              },
              [&](const condense::Progress&) { return !rest.empty(); });
          if (holds_) {
            // Under the lock, so that the pieces join in the order they were made.
            py::gil_scoped_acquire gil;
            hold(out);
            out.clear();
          }
        } catch (...) {
          // Input taken whose output is not held: the stream cannot be whole.
          if (holds_) lost_ = true;
          throw;
        }
      }
    }
    if (refused != nullptr) raise_out_of_order(refused);
    return to_bytes(out);
  }

  py::bytes flush() {
    std::vector<std::uint8_t> out;
    const char* refused = nullptr;
    {
      py::gil_scoped_release nogil;
      const std::lock_guard<std::mutex> busy(mutex_);
      refused = out_of_order("flush() called twice: the stream has ended");
      if (refused == nullptr) {
        // What the Compressor still holds: a few items it has not yet coded.
        try {
          flushed_ = drive(
              out, 1024, [&](std::span<std::uint8_t> space) { return compressor_.finish(space); },
              [](const condense::Progress&) { return true; });
        } catch (...) {
          if (holds_) lost_ = true;
          throw;
        }
      }
    }
    if (refused != nullptr) raise_out_of_order(refused);
    if (!holds_ || !flushed_) return to_bytes(out);
    // flushed_ set, no other call touches held_ any more. The header is the
    // first thing a Compressor writes, so held_ holds at least its 4 bytes.
    hold(out);
    const auto header = compressor_.final_header();
    std::copy(header.begin(), header.end(), PyBytes_AS_STRING(held_.ptr()));
    resize_held(held_size_);
    return py::reinterpret_steal<py::bytes>(held_.release());
  }

  // The condensed bytes returned so far, header included.
  std::uint64_t bytes_out() const { return holds_ && !flushed_ ? 0 : compressor_.bytes_out(); }
  // Whether the bytes returned hold the true count: always for a holding
  // Compressor, which writes the count at flush().
  bool header_is_final() const { return holds_ || compressor_.header_is_final(); }

  const condense::Compressor& get() const { return compressor_; }

 private:
  // Why a call cannot be taken now, or null: after flush(), or when the held
  // stream lost a piece (memory for it could not be had).
  const char* out_of_order(const char* after_flush) const {
    if (lost_) return "an earlier call failed: the held stream is incomplete";
    if (flushed_) return after_flush;
    return nullptr;
  }

  // Appends `piece` to the held stream (with the GIL held). held_ is the
  // bytes object that flush() returns, its room doubling as it fills and
  // cut to the stream's length at the end, so that the memory held is the
  // stream itself and flush() copies nothing.
  void hold(const std::vector<std::uint8_t>& piece) {
    if (piece.empty()) return;
    const std::size_t needed = held_size_ + piece.size();
    const std::size_t room = held_ ? static_cast<std::size_t>(PyBytes_GET_SIZE(held_.ptr())) : 0;
    if (needed > room) resize_held(std::max({needed, 2 * room, output_step}));
    std::memcpy(PyBytes_AS_STRING(held_.ptr()) + held_size_, piece.data(), piece.size());
    held_size_ = needed;
  }

  // Gives held_ room for `size` bytes, keeping its first held_size_; raises
  // OutOfMemoryError (the held stream then lost) when that memory is not had.
  void resize_held(std::size_t size) {
    const auto length = static_cast<Py_ssize_t>(size);
    PyObject* bytes = held_ ? held_.release().ptr() : PyBytes_FromStringAndSize(nullptr, length);
    // A bytes object of one reference may change its length in place.
    if (bytes == nullptr || _PyBytes_Resize(&bytes, length) != 0) {
      PyErr_Clear();
      lost_ = true;
      held_size_ = 0;
      raise_error(condense::Error::out_of_memory);
    }
    held_ = py::reinterpret_steal<py::object>(bytes);
  }

  condense::Compressor compressor_;
  const bool holds_;
  // Read by the properties, and by flush() after its lock, without the lock.
  std::atomic<bool> flushed_ = false;
  std::atomic<bool> lost_ = false;  // the held stream misses a piece
  py::object held_;                 // a holding Compressor's stream until flush()
  std::size_t held_size_ = 0;       // the bytes of held_ written so far
  // One object called from two threads at once runs one call at a time; the
  // lock is taken with the GIL released, so that waiting blocks no one else.
  std::mutex mutex_;
};

// The max_length of one Decompressor.decompress() call: an int (or an object
// that converts as an index); a negative one sets no cap, and one beyond
// the address space is as good as none.
std::size_t call_cap(const py::object& value) {
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    throw py::type_error(std::string("max_length must be an int, not ") +
                         Py_TYPE(value.ptr())->tp_name);
  }
  // Without an exception type, an int out of range is clipped to the range.
  const Py_ssize_t cap = PyNumber_AsSsize_t(value.ptr(), nullptr);
  if (cap == -1 && PyErr_Occurred()) throw py::error_already_set();
  return cap < 0 ? SIZE_MAX : static_cast<std::size_t>(cap);
}

// The state machine behind both of Python's expanders over one
// condense::Expander: Expander (the library's shape, with a limit on the
// whole output) feeds it without a cap on a call's output, Decompressor
// (the standard library's shape) with its decompress()'s max_length. It
// keeps the input a capped call has not taken for the next call, which may
// then give b"" for more, and hands the input after the end of the stream
// to unused_data. Every call takes the lock with the GIL released.
class ExpandCore {
 public:
  explicit ExpandCore(std::optional<std::uint64_t> limit) : expander_(limit) {}

  // Expands what is held and `data` into `out`, at most `cap` bytes. After
  // the end of the stream, `data` goes to unused_data.
  void feed(std::span<const std::uint8_t> data, std::size_t cap, std::vector<std::uint8_t>& out) {
    if (eof_) {
      unused_data_.append(reinterpret_cast<const char*>(data.data()), data.size());
      return;
    }
    const bool from_held = held_from_ < held_.size();
    // The bytes taken leave the front of held_ only when more arrive, so
    // that calls draining it with b"" move nothing.
    if (from_held && !data.empty()) {
      held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(held_from_));
      held_from_ = 0;
      held_.insert(held_.end(), data.begin(), data.end());
    }
    std::span<const std::uint8_t> rest =
        from_held ? std::span<const std::uint8_t>(held_).subspan(held_from_) : data;
    eof_ = drive(
        out, room_to_expand(rest.size()),
        [&](std::span<std::uint8_t> space) {
          const condense::Progress progress = expander_.update(rest, space);
          rest = rest.subspan(progress.consumed);
          return progress;
        },
        [&](const condense::Progress& progress) {
          // Input is left untaken only when the space is full.
          return (!rest.empty() && (progress.consumed != 0 || progress.produced != 0)) ||
                 ran_past_count(expander_);
        },
        cap);
    if (eof_) {
      // What follows the stream is not ours: kept for the caller.
      unused_data_.append(reinterpret_cast<const char*>(rest.data()), rest.size());
      rest = {};
    }
    if (from_held) {
      held_from_ = held_.size() - rest.size();
    } else {
      held_.assign(rest.begin(), rest.end());
      held_from_ = 0;
    }
    // With its output at the cap, the Expander may hold decoded bytes that
    // it could not hand out: the next call may give them without input.
    needs_input_ = !eof_ && rest.empty() && out.size() < cap;
  }

  // Declares the end of the input and expands the rest into `out`; raises
  // TruncatedError for a stream cut short. Only an uncapped feed comes
  // before, so no input is held.
  void finish(std::vector<std::uint8_t>& out) {
    if (eof_) return;
    eof_ = drive(
        out, output_step, [&](std::span<std::uint8_t> space) { return expander_.finish(space); },
        [](const condense::Progress&) { return true; });
  }

  std::mutex& mutex() { return mutex_; }
  bool eof() const { return eof_; }
  bool needs_input() const { return needs_input_; }
  const std::string& unused_data() const { return unused_data_; }
  const condense::Expander& get() const { return expander_; }

 private:
  condense::Expander expander_;
  std::mutex mutex_;                // as in PyCompressor
  std::vector<std::uint8_t> held_;  // input given, not yet taken from held_from_ on
  std::size_t held_from_ = 0;
  bool eof_ = false;
  bool needs_input_ = true;
  std::string unused_data_;
};

// The library's shape: expand() each piece, flush() at the end, a limit on
// the whole output.
class PyExpander {
 public:
  explicit PyExpander(std::optional<std::uint64_t> limit) : core_(limit) {}

  py::bytes expand(py::handle data) {
    const InputView input(data);
    std::vector<std::uint8_t> out;
    {
      py::gil_scoped_release nogil;
      const std::lock_guard<std::mutex> busy(core_.mutex());
      core_.feed(input.bytes(), SIZE_MAX, out);
    }
    return to_bytes(out);
  }

  py::bytes flush() {
    std::vector<std::uint8_t> out;
    {
      py::gil_scoped_release nogil;
      const std::lock_guard<std::mutex> busy(core_.mutex());
      core_.finish(out);
    }
    return to_bytes(out);
  }

  bool eof() const { return core_.eof(); }
  py::bytes unused_data() const { return py::bytes(core_.unused_data()); }
  const condense::Expander& get() const { return core_.get(); }

 private:
  ExpandCore core_;
};

// The standard library's decompressor shape: decompress(data, max_length)
// returns at most max_length bytes; needs_input tells whether the next call
// wants more input; a call after the end raises EOFError. Its limit on the
// whole output (Expander's max_length) is output_limit.
class PyDecompressor {
 public:
  explicit PyDecompressor(std::optional<std::uint64_t> limit) : core_(limit) {}

  py::bytes decompress(py::handle data, const py::object& max_length) {
    const InputView input(data);
    const std::size_t cap = call_cap(max_length);
    std::vector<std::uint8_t> out;
    bool ended_before = false;
    {
      py::gil_scoped_release nogil;
      const std::lock_guard<std::mutex> busy(core_.mutex());
      ended_before = core_.eof();
      if (!ended_before) core_.feed(input.bytes(), cap, out);
    }
    if (ended_before) {
      PyErr_SetString(PyExc_EOFError, "End of stream already reached");
      throw py::error_already_set();
    }
    return to_bytes(out);
  }

  // The state the properties show, read under the lock (with the GIL
  // released, as every call here takes it) so that no call is half-way.
  struct State {
    bool eof;
    bool needs_input;
    std::string unused_data;
  };
  State state() {
    py::gil_scoped_release nogil;
    const std::lock_guard<std::mutex> busy(core_.mutex());
    return {core_.eof(), core_.needs_input(), core_.unused_data()};
  }

 private:
  ExpandCore core_;
};

// A PyCompressor around the Compressor that `make()` returns, made with the
// GIL released: the modes other than exact allocate their memory and start
// their threads then.
template <class Make>
std::unique_ptr<PyCompressor> made_without_gil(Make make, bool holds = false) {
  py::gil_scoped_release nogil;
  return std::make_unique<PyCompressor>(make(), holds);
}

std::unique_ptr<PyCompressor> make_compressor(const py::object& size, const py::object& strategy,
                                              const py::object& threads) {
  const std::optional<std::uint64_t> told = optional_count(size, "size");
  const condense::Options options = options_of(strategy, threads);
  if (!told) {
    // Held until flush(), which writes the true count: the placeholder never
    // leaves the object.
    return made_without_gil(
        [&] { return condense::Compressor::open_ended(condense::max_input_size, options); }, true);
  }
  if (*told > condense::max_input_size) raise_error(condense::Error::input_too_large);
  return made_without_gil([&] { return condense::Compressor(*told, options); });
}

std::unique_ptr<PyCompressor> make_open_ended(const py::object& header_count,
                                              const py::object& strategy,
                                              const py::object& threads) {
  const std::uint64_t first = count(header_count, "header_count", "an int");
  if (first > condense::max_input_size) {
    throw py::value_error("header_count must be an int from 0 to 2**32 - 1");
  }
  const condense::Options options = options_of(strategy, threads);
  return made_without_gil(
      [&] { return condense::Compressor::open_ended(static_cast<std::uint32_t>(first), options); });
}

void define_errors(py::module_& module) {
  PyObject* base = PyErr_NewExceptionWithDoc(
      "condense.Error",
      "Base class of the errors the library reports; .code is its numeric code and .output the "
      "bytes the failing call produced before the error.",
      nullptr, nullptr);
  if (base == nullptr) throw py::error_already_set();
  module.add_object("Error", py::reinterpret_steal<py::object>(base));
  PyObject_SetAttrString(base, "code", Py_None);
  PyObject_SetAttrString(base, "output", py::bytes().ptr());
  error_types[0] = base;
  for (const ErrorClass& entry : error_classes) {
    const std::string name = std::string("condense.") + entry.name;
    PyObject* also = standard_base(entry.code);
    py::object bases = also != nullptr ? py::make_tuple(py::handle(base), py::handle(also))
                                       : py::reinterpret_borrow<py::object>(base);
    PyObject* type = PyErr_NewExceptionWithDoc(name.c_str(), entry.doc, bases.ptr(), nullptr);
    if (type == nullptr) throw py::error_already_set();
    PyObject_SetAttrString(type, "code", py::int_(static_cast<int>(entry.code)).ptr());
    module.add_object(entry.name, py::reinterpret_steal<py::object>(type));
    error_types[static_cast<std::size_t>(entry.code)] = type;
  }
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const condense::Exception& e) {
      set_error(e.error());
    } catch (const std::bad_alloc&) {
      set_error(condense::Error::out_of_memory);
    }
  });
}

// The bindings below write their signatures themselves: each docstring
// starts with "name(parameters)\n--\n\n", which Python takes as the
// function's __text_signature__ (so that inspect.signature() reads it), and
// goes on with the same line with the parameters' types for help(), which
// pybind11 would otherwise render with the C++ types of its wrappers.

void define_functions(py::module_& module) {
  py::options options;
  options.disable_function_signatures();
  module.def("compress", &compress, py::arg("data"), py::kw_only(), py::arg("strategy") = "exact",
             py::arg("threads") = 1,
             "compress(data, *, strategy='exact', threads=1)\n--\n\n"
             "compress(data: Buffer, *, strategy: str = 'exact', threads: int = 1) -> bytes\n\n"
             "The condensed form of data (any C-contiguous bytes-like object), header included.\n\n"
             "strategy chooses how literals and copies are picked; every strategy writes the\n"
             "same format, which expand() reads:\n"
             "  'exact'     greedy: always the very bytes of earlier versions and of the\n"
             "              console tool's S without options\n"
             "  'fast'      greedy over a short search: the quickest; mostly about as\n"
             "              small, though some data come out far larger\n"
             "  'balanced'  two steps of look-ahead: smaller\n"
             "  'best'      the cheapest path through every match, the slowest: never\n"
             "              larger than 'exact' nor 'balanced' up to 256 KiB\n"
             "threads (0 to MAX_THREADS; 0: one per usable processor) search for matches in the\n"
             "strategies other than 'exact', which is serial; the bytes are the same for\n"
             "every count. A strategy other than these names raises ValueError, as does a\n"
             "thread count out of range; an argument of another type, TypeError.");
  module.def("expand", &expand, py::arg("data"), py::arg("max_length") = py::none(),
             "expand(data, max_length=None)\n--\n\n"
             "expand(data: Buffer, max_length: Optional[int] = None) -> bytes\n\n"
             "The bytes that the condensed data expand to; bytes after the end of the stream\n"
             "are ignored. With max_length, a stream that announces or produces more raises\n"
             "OutputLimitError, before any large allocation. A stream cut short raises\n"
             "TruncatedError (also an EOFError), one that expands past its count (only a\n"
             "damaged one does) DamagedError; either carries the bytes as its .output.");
  module.def("decompress", &expand, py::arg("data"), py::kw_only(),
             py::arg("output_limit") = py::none(),
             "decompress(data, *, output_limit=None)\n--\n\n"
             "decompress(data: Buffer, *, output_limit: Optional[int] = None) -> bytes\n\n"
             "expand() under the name of the standard library's compression modules: the\n"
             "bytes that the condensed data expand to. One stream is read, and the bytes\n"
             "after it are ignored: the format has no mark that would tell another stream\n"
             "from other bytes. A stream cut short raises TruncatedError (also an\n"
             "EOFError), one that expands past its count DamagedError; with output_limit,\n"
             "one that announces or produces more raises OutputLimitError.");
  module.def("expand_into", &expand_into, py::arg("data"), py::arg("buffer"),
             "expand_into(data, buffer)\n--\n\n"
             "expand_into(data: Buffer, buffer: Buffer) -> int\n\n"
             "Expands data into the writable buffer and returns the bytes written. A buffer\n"
             "of expanded_size(data) bytes holds every stream that compress() writes, one of\n"
             "expanded_size(data) + EXPAND_MARGIN bytes any stream: a damaged one may end\n"
             "with a copy running up to EXPAND_MARGIN bytes past its count. Raises\n"
             "OutputTooSmallError when the stream announces more than the buffer holds\n"
             "(nothing is written) or produces more (the buffer is filled, its bytes also\n"
             "given as the error's .output), and InvalidArgumentError when data and buffer\n"
             "share memory, which they must not. On\n"
             "TruncatedError the buffer starts with the bytes decoded before the cut, also\n"
             "given as the error's .output; on DamagedError (a stream that expands past\n"
             "its count, in a buffer that holds all of it) it holds every byte the stream\n"
             "expands to, given as .output too.");
  module.def(
      "compress_bound",
      [](const py::object& size) {
        return condense::compress_bound(count(size, "size", "an int"));
      },
      py::arg("size"),
      "compress_bound(size)\n--\n\n"
      "compress_bound(size: int) -> int\n\n"
      "An upper bound on the condensed size of any input of size bytes, header included;\n"
      "0 when size exceeds MAX_INPUT_SIZE.");
  module.def(
      "expanded_size",
      [](py::handle data) {
        const InputView input(data);
        return condense::expanded_size(input.bytes());
      },
      py::arg("data"),
      "expanded_size(data)\n--\n\n"
      "expanded_size(data: Buffer) -> int\n\n"
      "The byte count the 4-byte header of data announces; TruncatedError when shorter.");
}

void define_compressor(py::module_& module) {
  py::options options;
  options.disable_function_signatures();
  py::class_<PyCompressor>(module, "Compressor",
                           "Condenses a stream given in pieces: compress() each piece, then\n"
                           "flush() once, which ends the stream; a later compress() or flush()\n"
                           "raises InvalidArgumentError (a ValueError), as bz2's objects do.\n"
                           "The output is the same whatever the pieces, and that of compress()\n"
                           "with the same strategy and threads.\n\n"
                           "The header holds the byte count. Told the size up front,\n"
                           "compress() returns the condensed bytes at once; a piece that goes\n"
                           "past the size, or a flush() short of it, raises SizeMismatchError.\n"
                           "With size None the input may have any length, and the Compressor\n"
                           "holds the condensed stream (its memory is that stream, not the\n"
                           "input) until the count is known: compress() returns b'' and\n"
                           "flush() the whole stream, header with the true count first.\n"
                           "Compressor.open_ended() gives its output at once instead, under a\n"
                           "placeholder count that the caller puts right with final_header.\n\n"
                           "strategy and threads are those of compress(); a strategy other\n"
                           "than 'exact' allocates its memory (several MiB per thread for\n"
                           "'best', less for the others) and starts its threads when the\n"
                           "Compressor is made.")
      .def(py::init(&make_compressor), py::arg("size") = py::none(), py::kw_only(),
           py::arg("strategy") = "exact", py::arg("threads") = 1,
           "__init__(self, size=None, *, strategy='exact', threads=1)\n--\n\n"
           "__init__(self, size: Optional[int] = None, *, strategy: str = 'exact',\n"
           "         threads: int = 1) -> None")
      .def_static("open_ended", &make_open_ended,
                  py::arg("header_count") = condense::max_input_size, py::kw_only(),
                  py::arg("strategy") = "exact", py::arg("threads") = 1,
                  "open_ended(header_count=4294967295, *, strategy='exact', threads=1)\n--\n\n"
                  "open_ended(header_count: int = 2**32 - 1, *, strategy: str = 'exact',\n"
                  "           threads: int = 1) -> Compressor\n\n"
                  "A Compressor for input of any length that returns its output at once,\n"
                  "its header first holding header_count (by default 2**32 - 1, so that an\n"
                  "unfinished output reads as truncated). After flush(), when\n"
                  "header_is_final is False, the caller writes final_header over the first\n"
                  "4 bytes of the output, or it is not a valid stream.")
      .def("compress", &PyCompressor::compress, py::arg("data"),
           "compress(self, data)\n--\n\n"
           "compress(self, data: Buffer) -> bytes\n\n"
           "Takes a piece of the input; returns the condensed bytes ready so far (b''\n"
           "for a Compressor told no size, which holds them until flush()). Raises\n"
           "InvalidArgumentError after flush().")
      .def("flush", &PyCompressor::flush,
           "flush(self)\n--\n\n"
           "flush(self) -> bytes\n\n"
           "Ends the input and returns the rest of the condensed stream (the whole\n"
           "stream for a Compressor told no size). A second flush() raises\n"
           "InvalidArgumentError.")
      .def_property_readonly(
          "size", [](const PyCompressor& self) { return self.get().input_size(); },
          "The size told; for an open-ended Compressor, the bytes taken so far.")
      .def_property_readonly(
          "bytes_in", [](const PyCompressor& self) { return self.get().bytes_in(); },
          "Input bytes taken so far.")
      .def_property_readonly(
          "bytes_out", [](const PyCompressor& self) { return self.bytes_out(); },
          "Condensed bytes returned so far, header included.")
      .def_property_readonly(
          "final_header",
          [](const PyCompressor& self) {
            const auto header = self.get().final_header();
            return py::bytes(reinterpret_cast<const char*>(header.data()), header.size());
          },
          "The 4 header bytes for the input taken so far: after flush(), what the first 4\n"
          "bytes of the output must hold.")
      .def_property_readonly(
          "header_is_final", [](const PyCompressor& self) { return self.header_is_final(); },
          "False when the header returned holds another count than bytes_in (an\n"
          "open_ended() one), so that final_header must be written over it.")
      .def_property_readonly(
          "progress_marks", [](const PyCompressor& self) { return self.get().progress_marks(); },
          "The progress dots the console tool would have printed so far.");
}

void define_expander(py::module_& module) {
  py::options options;
  options.disable_function_signatures();
  py::class_<PyExpander>(module, "Expander",
                         "Expands a condensed stream given in pieces: expand() each piece, then\n"
                         "flush() once the input has ended, which raises TruncatedError when\n"
                         "the stream was cut short. Bytes after the end of the stream are kept\n"
                         "in unused_data. With max_length, a stream that announces or produces\n"
                         "more in all raises OutputLimitError. A stream that expands past its\n"
                         "count, which only a damaged one does, raises DamagedError from the\n"
                         "call that expands its last bytes, with them as .output. Decompressor\n"
                         "is the same in the shape of the standard library's decompressor\n"
                         "objects.")
      .def(py::init([](const py::object& max_length) {
             return new PyExpander(optional_count(max_length, "max_length"));
           }),
           py::arg("max_length") = py::none(),
           "__init__(self, max_length=None)\n--\n\n"
           "__init__(self, max_length: Optional[int] = None) -> None")
      .def("expand", &PyExpander::expand, py::arg("data"),
           "expand(self, data)\n--\n\n"
           "expand(self, data: Buffer) -> bytes\n\n"
           "Takes a piece of the condensed input; returns the bytes expanded so far.")
      .def("flush", &PyExpander::flush,
           "flush(self)\n--\n\n"
           "flush(self) -> bytes\n\n"
           "Declares the end of the input; returns the bytes still to come, or raises\n"
           "TruncatedError (with the bytes decoded before the cut as .output).")
      .def_property_readonly("eof", &PyExpander::eof,
                             "True once the whole stream has been expanded.")
      .def_property_readonly("unused_data", &PyExpander::unused_data,
                             "The bytes given after the end of the stream.")
      .def_property_readonly(
          "expected_size",
          [](const PyExpander& self) -> py::object {
            const auto size = self.get().expected_size();
            return size ? py::object(py::int_(*size)) : py::none();
          },
          "The count the header announces, once its 4 bytes have arrived; else None.")
      .def_property_readonly(
          "bytes_in", [](const PyExpander& self) { return self.get().bytes_in(); },
          "Condensed bytes taken from the stream so far.")
      .def_property_readonly(
          "bytes_out", [](const PyExpander& self) { return self.get().bytes_out(); },
          "Expanded bytes returned so far.")
      .def_property_readonly(
          "progress_marks", [](const PyExpander& self) { return self.get().progress_marks(); },
          "The progress dots the console tool would have printed so far.");
}

void define_decompressor(py::module_& module) {
  py::options options;
  options.disable_function_signatures();
  py::class_<PyDecompressor>(
      module, "Decompressor",
      "Expands a condensed stream given in pieces, as the standard library's\n"
      "decompressor objects do (bz2.BZ2Decompressor, lzma.LZMADecompressor):\n"
      "decompress() each piece; eof tells that the stream is complete, and the bytes\n"
      "given after it are kept in unused_data. A stream cut short raises nothing\n"
      "here: eof stays False (Expander.flush() and decompress() raise\n"
      "TruncatedError). A stream that expands past its count (a damaged one) raises\n"
      "DamagedError, with the bytes of that call as .output. With output_limit, a\n"
      "stream that announces or produces more in all raises OutputLimitError.")
      .def(py::init([](const py::object& output_limit) {
             return new PyDecompressor(optional_count(output_limit, "output_limit"));
           }),
           py::kw_only(), py::arg("output_limit") = py::none(),
           "__init__(self, *, output_limit=None)\n--\n\n"
           "__init__(self, *, output_limit: Optional[int] = None) -> None")
      .def("decompress", &PyDecompressor::decompress, py::arg("data"), py::arg("max_length") = -1,
           "decompress(self, data, max_length=-1)\n--\n\n"
           "decompress(self, data: Buffer, max_length: int = -1) -> bytes\n\n"
           "Takes a piece of the condensed input; returns the bytes expanded so far.\n"
           "With max_length from 0 up, returns at most that many and keeps the input not\n"
           "yet taken: needs_input is then False, and the next call may give b'' for\n"
           "more. Raises EOFError once the stream has ended.")
      .def_property_readonly(
          "eof", [](PyDecompressor& self) { return self.state().eof; },
          "True once the whole stream has been expanded.")
      .def_property_readonly(
          "unused_data", [](PyDecompressor& self) { return py::bytes(self.state().unused_data); },
          "The bytes given after the end of the stream.")
      .def_property_readonly(
          "needs_input", [](PyDecompressor& self) { return self.state().needs_input; },
          "False when the last decompress() call stopped at max_length with input or\n"
          "expanded bytes left over, so that decompress(b'') gives more; else True\n"
          "(False after the end of the stream).");
}

}  // namespace

PYBIND11_MODULE(_condense, module) {
  module.doc() = "The condense library: compress and expand data in the condensed format.";
  module.attr("__version__") = condense::version();
  module.attr("MAX_INPUT_SIZE") = condense::max_input_size;
  module.attr("HEADER_SIZE") = condense::header_size;
  module.attr("EXPAND_MARGIN") = condense::expand_margin;
  py::list strategies;
  for (const condense::Mode mode : modes()) strategies.append(condense::mode_name(mode));
  module.attr("STRATEGIES") = py::tuple(strategies);
  module.attr("MAX_THREADS") = condense::max_threads;
  module.attr("CHUNK_SIZE") = condense::chunk_size;
  // The library's own names of its statuses from 1 on, read by value until
  // it names none: what the tests hold the error classes and the stubs to.
  py::list status_names;
  for (int code = 1; std::string_view(condense::error_name(static_cast<condense::Error>(code))) !=
                     condense::error_name(static_cast<condense::Error>(0));
       ++code) {
    status_names.append(condense::error_name(static_cast<condense::Error>(code)));
  }
  module.attr("_STATUS_NAMES") = py::tuple(status_names);
  define_errors(module);
  define_functions(module);
  define_compressor(module);
  define_expander(module);
  define_decompressor(module);
  define_run_tool(module);
}
