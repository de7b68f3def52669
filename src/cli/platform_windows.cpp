// The platform interface on Windows: handles opened through the wide-character
// file calls (paths are UTF-8 inside the tool), the volume serial number and
// file index as a file's identity, and a console control handler for the
// interrupt cleanup. Handles move bytes untranslated: there is no C runtime
// layer that could turn line ends or a Ctrl-Z in the data into anything else.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "cli/platform.hpp"

namespace condense::cli::platform {
namespace {

HANDLE handle_of(File file) {
  return reinterpret_cast<HANDLE>(file);
}

File file_of(HANDLE handle) {
  return handle == nullptr ? NO_FILE : reinterpret_cast<File>(handle);
}

// The POSIX error nearest to a Windows one, so that reasons read as they do
// on Linux.
int error_for(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

void set_errno_from_last_error() {
  errno = error_for(GetLastError());
}

// `text` (UTF-8) as UTF-16; false, with errno set, when it is not UTF-8.
bool widen(const char* text, std::wstring& wide) {
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (length <= 0) {
    errno = EINVAL;
    return false;
  }
  wide.assign(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length) - 1);
  return true;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `path` with no access, only to learn what it is. Directories open
// too; `reparse_point_itself` stops at a symbolic link instead of following
// it.
HANDLE open_to_describe(const std::wstring& path, bool reparse_point_itself) {
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (reparse_point_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr);
}

// A FILE_TIME counts 100 ns from 1601; FileInfo's times count 1 ns from 1970.
constexpr int64_t FILE_TIME_OF_1970 = 116444736000000000;

int64_t nanoseconds_of(const FILETIME& time) {
  const int64_t ticks =
      static_cast<int64_t>(uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
  return (ticks - FILE_TIME_OF_1970) * 100;
}

FILETIME file_time_of(int64_t nanoseconds) {
  const uint64_t ticks = static_cast<uint64_t>(nanoseconds / 100 + FILE_TIME_OF_1970);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

bool describe_handle(HANDLE handle, FileInfo& info, DWORD* attributes = nullptr) {
  // Devices and pipes have no identity that a second name could share.
  static uint64_t unnamed = 0;
  info = FileInfo{};
  info.volume = ~uint64_t{0};
  info.index = ++unnamed;
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      info.kind = FileKind::device;
      return true;
    case FILE_TYPE_PIPE:
      info.kind = FileKind::pipe;
      return true;
    case FILE_TYPE_DISK:
      break;
    default:
      if (GetLastError() != NO_ERROR) {
        set_errno_from_last_error();
        return false;
      }
      info.kind = FileKind::other;
      return true;
  }
  BY_HANDLE_FILE_INFORMATION details;
  if (!GetFileInformationByHandle(handle, &details)) {
    set_errno_from_last_error();
    return false;
  }
  info.kind = (details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory
                                                                         : FileKind::regular;
  info.volume = details.dwVolumeSerialNumber;
  info.index = uint64_t{details.nFileIndexHigh} << 32 | details.nFileIndexLow;
  info.new_output_permissions = details.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
  info.accessed = nanoseconds_of(details.ftLastAccessTime);
  info.modified = nanoseconds_of(details.ftLastWriteTime);
  if (attributes != nullptr) *attributes = details.dwFileAttributes;
  return true;
}

// A path that cannot be opened because a part of it is a file, not a folder,
// gets the reason it has on POSIX systems.
void refine_missing_path(const std::wstring& path) {
  if (errno != ENOENT) return;
  std::wstring part = path;
  for (;;) {
    const size_t cut = part.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut == 0) return;
    part.resize(cut);
    const DWORD attributes = GetFileAttributesW(part.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) errno = ENOTDIR;
    return;
  }
}

// The interrupt cleanup. The console control handler runs on a thread of its
// own; the lock makes an event that comes while the output is being opened
// wait until the open has returned, so that a file the open created is
// removed as well, and keeps the state from changing under the handler.
SRWLOCK cleanup_lock = SRWLOCK_INIT;
bool cleanup_armed = false;
// The output existed and is not cut yet: truncate() arms the cleanup.
bool cleanup_pending = false;
std::wstring cleanup_path;
FileInfo cleanup_identity;

// Removes the output while its path still names the very file the run opened
// (seen without following a symbolic link), then lets the event end the tool
// as it would have (the next handler is the default one, which exits).
BOOL WINAPI on_console_event(DWORD) {
  AcquireSRWLockExclusive(&cleanup_lock);
  if (cleanup_armed) {
    cleanup_armed = false;
    const HANDLE now = open_to_describe(cleanup_path, true);
    if (now != INVALID_HANDLE_VALUE) {
      FileInfo info;
      DWORD attributes = 0;
      const bool same = describe_handle(now, info, &attributes) && info.kind == FileKind::regular &&
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                        same_file(info, cleanup_identity);
      CloseHandle(now);
      // The run's own handle shares deletion: the file goes when it closes.
      if (same) DeleteFileW(cleanup_path.c_str());
    }
  }
  ReleaseSRWLockExclusive(&cleanup_lock);
  return FALSE;
}

}  // namespace

File standard_stream(int number) {
  static constexpr DWORD STREAMS[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  return file_of(GetStdHandle(STREAMS[number]));
}

bool prepare_standard_streams() {
  static constexpr DWORD STREAMS[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (const DWORD stream : STREAMS) {
    const HANDLE handle = GetStdHandle(stream);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    const HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
    if (null_device == INVALID_HANDLE_VALUE || !SetStdHandle(stream, null_device)) {
      set_errno_from_last_error();
      return false;
    }
  }
  // There is no signal for a pipe without a reader: the write fails.
  return true;
}

NameQuoting name_quoting() {
  return NameQuoting::windows;
}

const char* null_device_name() {
  return "NUL";
}

File open_input(const char* path) {
  std::wstring wide;
  if (!widen(path, wide)) return NO_FILE;
  // Directories open too, so that they are refused as directories.
  const HANDLE handle =
      CreateFileW(wide.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    refine_missing_path(wide);
    return NO_FILE;
  }
  return file_of(handle);
}

bool describe(File file, FileInfo& info) {
  return describe_handle(handle_of(file), info);
}

bool describe_path(const char* path, FileInfo& info) {
  std::wstring wide;
  if (!widen(path, wide)) return false;
  const HANDLE handle = open_to_describe(wide, false);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool described = describe_handle(handle, info);
  CloseHandle(handle);
  return described;
}

bool standard_stream_is(int number, const FileInfo& info) {
  FileInfo open_file;
  const File stream = standard_stream(number);
  return stream != NO_FILE && describe(stream, open_file) && same_file(open_file, info);
}

bool standard_output_is_standard_error() {
  // A disk file has an identity; pipes and consoles do not (see
  // describe_handle), so two handles on one of them are told by their value.
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (output == error) return true;
  FileInfo output_info;
  FileInfo error_info;
  return describe_handle(output, output_info) && describe_handle(error, error_info) &&
         output_info.kind == FileKind::regular && same_file(output_info, error_info);
}

bool is_terminal(File file) {
  DWORD mode = 0;
  return GetFileType(handle_of(file)) == FILE_TYPE_CHAR &&
         GetConsoleMode(handle_of(file), &mode) != 0;
}

std::optional<uint64_t> seek_to_end(File file) {
  if (GetFileType(handle_of(file)) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER end;
  if (!SetFilePointerEx(handle_of(file), LARGE_INTEGER{}, &end, FILE_END)) return std::nullopt;
  return static_cast<uint64_t>(end.QuadPart);
}

bool rewind(File file) {
  return SetFilePointerEx(handle_of(file), LARGE_INTEGER{}, nullptr, FILE_BEGIN) != 0;
}

std::optional<uint64_t> position(File file) {
  LARGE_INTEGER here;
  if (GetFileType(handle_of(file)) != FILE_TYPE_DISK ||
      !SetFilePointerEx(handle_of(file), LARGE_INTEGER{}, &here, FILE_CURRENT)) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(here.QuadPart);
}

// The Windows shells open a ">>" output for plain writing and move to its
// end, and positioned writes go where they are told on such a handle.
bool appends(File) {
  return false;
}

// The most one call moves: a DWORD's worth, rounded down to whole blocks.
constexpr size_t LARGEST_TRANSFER = size_t{1} << 30;

BlockRead read_block(File file, uint8_t* buffer, size_t capacity) {
  BlockRead result;
  // Fill the whole block where the input allows, so that pipes delivering
  // small pieces still give the pass large blocks.
  while (result.count < capacity) {
    const size_t wanted = std::min(capacity - result.count, LARGEST_TRANSFER);
    DWORD got = 0;
    if (!ReadFile(handle_of(file), buffer + result.count, static_cast<DWORD>(wanted), &got,
                  nullptr)) {
      // A pipe whose writer has gone has ended.
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
      errno = error_for(error);
      result.failed = true;
      break;
    }
    if (got == 0) break;
    result.count += got;
  }
  return result;
}

bool write_block(File file, const uint8_t* data, size_t size) {
  while (size != 0) {
    const size_t wanted = std::min(size, LARGEST_TRANSFER);
    DWORD put = 0;
    if (!WriteFile(handle_of(file), data, static_cast<DWORD>(wanted), &put, nullptr)) {
      set_errno_from_last_error();
      return false;
    }
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    data += put;
    size -= put;
  }
  return true;
}

bool write_block_at(File file, const uint8_t* data, size_t size, uint64_t offset) {
  // A positioned write moves the file position of a handle opened without
  // overlapped I/O: it is put back afterwards, as POSIX's pwrite leaves it.
  LARGE_INTEGER position;
  if (!SetFilePointerEx(handle_of(file), LARGE_INTEGER{}, &position, FILE_CURRENT)) return false;
  bool written = true;
  while (written && size != 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD put = 0;
    const size_t wanted = std::min(size, LARGEST_TRANSFER);
    written = WriteFile(handle_of(file), data, static_cast<DWORD>(wanted), &put, &at) && put != 0;
    data += put;
    size -= put;
    offset += put;
  }
  if (!written) set_errno_from_last_error();
  return SetFilePointerEx(handle_of(file), position, nullptr, FILE_BEGIN) && written;
}

File open_output(const char* path, const FileInfo& input, bool truncate) {
  std::wstring wide;
  if (!widen(path, wide)) return NO_FILE;
  static bool handler_installed = false;
  if (!handler_installed) handler_installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;

  AcquireSRWLockExclusive(&cleanup_lock);
  // Opened, not created afresh, so that an existing output keeps its own
  // attributes; a new one is read-only when the input is.
  const DWORD new_attributes =
      input.new_output_permissions != 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_ALWAYS,
                                    new_attributes, nullptr);
  // An output that existed and is not cut yet is kept by an interruption
  // until truncate() cuts it.
  const bool existed = handle != INVALID_HANDLE_VALUE && GetLastError() == ERROR_ALREADY_EXISTS;
  int open_errno = 0;
  FileInfo opened;
  if (handle == INVALID_HANDLE_VALUE) {
    open_errno = error_for(GetLastError());
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (open_errno == EACCES && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      open_errno = EISDIR;
    }
  } else if (describe_handle(handle, opened) && opened.kind == FileKind::regular) {
    if (truncate && !SetEndOfFile(handle)) {
      open_errno = error_for(GetLastError());
      CloseHandle(handle);
    } else {
      cleanup_path = wide;
      cleanup_identity = opened;
      cleanup_armed = truncate || !existed;
      cleanup_pending = !cleanup_armed;
    }
  }
  ReleaseSRWLockExclusive(&cleanup_lock);
  if (handle == INVALID_HANDLE_VALUE || open_errno != 0) {
    errno = open_errno;
    if (errno == ENOENT) refine_missing_path(wide);
    return NO_FILE;
  }
  return file_of(handle);
}

void keep_output() {
  AcquireSRWLockExclusive(&cleanup_lock);
  cleanup_armed = false;
  cleanup_pending = false;
  ReleaseSRWLockExclusive(&cleanup_lock);
}

bool truncate(File file) {
  const HANDLE handle = handle_of(file);
  if (!SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    errno = error_for(GetLastError());
    return false;
  }
  AcquireSRWLockExclusive(&cleanup_lock);
  if (cleanup_pending) cleanup_armed = true;
  cleanup_pending = false;
  ReleaseSRWLockExclusive(&cleanup_lock);
  return true;
}

File open_scratch() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"cnd", 0, name) == 0) {
    errno = error_for(GetLastError());
    return NO_FILE;
  }
  // Deleted by the system when the handle closes, however the tool ends.
  const HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = error_for(GetLastError());
    DeleteFileW(name);
    return NO_FILE;
  }
  return file_of(handle);
}

bool close(File file) {
  if (CloseHandle(handle_of(file))) return true;
  set_errno_from_last_error();
  return false;
}

bool copy_times(const char* path, const FileInfo& from) {
  std::wstring wide;
  if (!widen(path, wide)) return false;
  const HANDLE handle = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, SHARE_ALL, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    return false;
  }
  const FILETIME accessed = file_time_of(from.accessed);
  const FILETIME modified = file_time_of(from.modified);
  const bool set = SetFileTime(handle, nullptr, &accessed, &modified) != 0;
  if (!set) set_errno_from_last_error();
  CloseHandle(handle);
  return set;
}

bool copy_owner_and_permissions(const char* path, const FileInfo& from) {
  std::wstring wide;
  if (!widen(path, wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    set_errno_from_last_error();
    return false;
  }
  const DWORD wanted = from.new_output_permissions != 0
                           ? (attributes | FILE_ATTRIBUTE_READONLY)
                           : (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (wanted != attributes && !SetFileAttributesW(wide.c_str(), wanted)) {
    set_errno_from_last_error();
    return false;
  }
  return true;
}

bool remove_file(const char* path) {
  std::wstring wide;
  if (!widen(path, wide)) return false;
  if (DeleteFileW(wide.c_str())) return true;
  set_errno_from_last_error();
  return false;
}

bool is_link(const char* path) {
  std::wstring wide;
  if (!widen(path, wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool list_folder(const char* path, std::vector<std::string>& names) {
  std::wstring wide;
  if (!widen(path, wide)) return false;
  names.clear();
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((wide + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    return false;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) continue;
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(length) - 1);
    names.push_back(narrow);
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    errno = error_for(error);
    return false;
  }
  std::sort(names.begin(), names.end());
  return true;
}

}  // namespace condense::cli::platform
