// What the console tool needs from the operating system, in one small
// interface: open files as untranslated byte streams, tell what kind of file
// an open one is and whether two names reach the same file, move whole blocks,
// and open the output so that an interruption removes it. platform_posix.cpp
// implements it with file descriptors, platform_windows.cpp with handles;
// nothing else in the tool depends on the system.
//
// Failures set errno to the nearest POSIX error, so that reasons read the same
// on every system ("No such file or directory", "Permission denied", ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/name_quoting.hpp"

namespace condense::cli::platform {

// An open file: a descriptor, or a Windows handle.
using File = std::intptr_t;
inline constexpr File NO_FILE = -1;

// Standard input, output and error.
File standard_stream(int number);

enum class FileKind {
  regular,    // a file on a disk, whose length can be known in advance
  directory,  // refused as input
  device,     // a terminal or another character device (/dev/null, NUL, CON)
  pipe,       // a pipe, FIFO or socket: its length is known only at its end
  other,      // anything else (a block device): read as it comes
};

struct FileInfo {
  FileKind kind = FileKind::other;
  // Together they name one file, whatever path reached it: the device and
  // inode, or the volume serial number and file index.
  uint64_t volume = 0;
  uint64_t index = 0;
  // What a new output made from this input is created with: the permission
  // bits of a regular file (0666 for anything else), or its read-only
  // attribute.
  uint32_t new_output_permissions = 0;
  // The last access and the last change of a regular file's data, in
  // nanoseconds since 1970: what a new output made from it is given.
  int64_t accessed = 0;
  int64_t modified = 0;
  // A regular file's owner and group (0 on Windows), which a new output
  // made from it is given when the tool runs as the superuser.
  uint32_t owner = 0;
  uint32_t group = 0;
};

inline bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.volume == b.volume && a.index == b.index;
}

// How error lines quote names: NameQuoting::posix, or on Windows, where a
// backslash separates the names in a path, NameQuoting::windows.
NameQuoting name_quoting();

// Before anything else: makes each of standard input, output and error that
// is closed a null device, so that no file opened later takes its place, and
// makes writes to a pipe without a reader fail instead of ending the tool.
// False with errno set when that cannot be done.
bool prepare_standard_streams();
// The name of the null device, for the message when it cannot be opened.
const char* null_device_name();

// Opens `path` for reading. NO_FILE with errno set on failure.
File open_input(const char* path);
// What the open file is; false with errno set when it cannot be told.
bool describe(File file, FileInfo& info);
// What `path` names, following links; false when nothing can be found there.
bool describe_path(const char* path, FileInfo& info);
// True when standard stream `number` is open on the file `info` describes.
bool standard_stream_is(int number, const FileInfo& info);
// True when standard output and standard error reach one file, pipe or
// terminal (as "2>&1" makes them), so that a line written to each would be
// read twice.
bool standard_output_is_standard_error();
// True when `file` is a terminal (a console on Windows).
bool is_terminal(File file);

// Positions `file` at its end and returns its length, or nothing when it
// cannot be repositioned.
std::optional<uint64_t> seek_to_end(File file);
// Positions `file` at its start; false on failure.
bool rewind(File file);
// Where `file` stands now, or nothing when it cannot be repositioned (a
// pipe, socket or terminal).
std::optional<uint64_t> position(File file);
// True when every write to `file` goes to its end, wherever it stands (a
// file opened to append, as ">>" opens standard output), so that nothing
// can be written over its start.
bool appends(File file);

struct BlockRead {
  size_t count = 0;     // bytes placed in the buffer
  bool failed = false;  // a read error ended the block; the bytes before it are good
};
// Reads up to `capacity` bytes, fewer only at the end of the input or when a
// read error comes first.
BlockRead read_block(File file, uint8_t* buffer, size_t capacity);
// Writes all `size` bytes; false with errno set on any failure.
bool write_block(File file, const uint8_t* data, size_t size);
// Writes all `size` bytes at offset `offset`; false on any failure.
bool write_block_at(File file, const uint8_t* data, size_t size, uint64_t offset);

// Opens the output for writing, created or, with `truncate`, truncated, a
// new file with the permissions that `input` gives it, and from then on
// removes it when the tool is interrupted (SIGINT, SIGTERM or SIGHUP;
// Ctrl-C, Ctrl-Break or the console closing). NO_FILE with errno set on
// failure.
File open_output(const char* path, const FileInfo& input, bool truncate = true);
// Cuts a regular file opened by open_output without truncation to length 0;
// false with errno set on failure.
bool truncate(File file);
// The output is complete or closed for good: an interruption removes nothing.
void keep_output();

// Opens a new file for reading and writing that no name reaches, in the
// folder for temporary files (TMPDIR, else /tmp; on Windows the system's
// temporary folder), so that no way out of the tool, a kill included,
// leaves it behind. NO_FILE with errno set on failure.
File open_scratch();

// Closes `file`; false when the close reports a failure (of a write that
// was held back).
bool close(File file);

// Gives the file at `path` the access and modification times of `from`;
// false with errno set on failure.
bool copy_times(const char* path, const FileInfo& from);

// Gives the file at `path` the permission bits of `from` (its read-only
// attribute on Windows) and, when the tool runs as the superuser on a POSIX
// system, its owner and group; false with errno set on failure.
bool copy_owner_and_permissions(const char* path, const FileInfo& from);

// Removes the file at `path`; false with errno set on failure.
bool remove_file(const char* path);

// True when `path` is itself a symbolic link (a reparse point on Windows),
// whatever it points to.
bool is_link(const char* path);

// The names in the folder at `path`, without "." and "..", in byte order;
// false with errno set when it cannot be read.
bool list_folder(const char* path, std::vector<std::string>& names);

}  // namespace condense::cli::platform
