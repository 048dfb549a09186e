// Files.h — the run-time file and time services.
//
// Owns: the mapping of the program's fixed folder "c:\windows\bureau" onto
// the per-user state folder ($XDG_STATE_HOME/vantrel, by default
// ~/.local/state/vantrel), and the text-file operations the log uses.
//
// Promises:
// - Every failed open, write, flush or close throws EInOutError carrying the
//   system error code of the cause: missing file 2, missing folder 3, no
//   handle left 4, access denied 5, disk full 101, otherwise the errno value.
//   Its text is the code's message only; the file's real path and the
//   system's own reason travel beside it, for standard error.
// - Appends are whole or nothing: a write that fails part way (disk full) is
//   cut back to the file's length before that write, so a file only ever
//   grows by whole pieces and what it held before never changes.
// - An open never waits: a named pipe that nobody reads fails at once
//   (errno ENXIO); once open, writes block as usual.
// - Paths other than the mapped folder are used as given, with '\' read as
//   '/'.
// - The file operations go through a replaceable FileService, so tests can
//   make any step fail.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(int code, std::string path = "", std::string reason = "");
  int ErrorCode;
  std::string Path;    // the file's path on this system; empty when unknown
  std::string Reason;  // the system's words for the cause ("Permission denied")
  // "path: reason", or empty without a path.
  std::string Detail() const;
};

// The message of an I/O error code ("Fichier introuvable", "Erreur E/S 13").
std::string IOErrorText(int code);

// The code of a failed file operation's errno (path: the file it was about,
// or empty): missing file 2, missing folder 3, no handle left 4, access
// denied 5, disk full 101, otherwise the errno value — save the errno values
// that equal one of those codes for another cause, which take a system code
// of their own (interrupted 995, device error 1117, network unreachable 1231).
int IOCodeOf(int err, const std::string& path);

// The low-level services: each returns 0 or an error code as above.
class FileService {
 public:
  virtual ~FileService() = default;
  // Opens path for appending; creates it when `create` is set.
  virtual int OpenAppend(const std::string& path, bool create, int* handle) = 0;
  // Writes all of data; on failure part of it may have reached the file.
  virtual int Write(int handle, const char* data, size_t size) = 0;
  virtual int Close(int handle) = 0;
  // The file's current length, and cutting it back to a length. By default
  // these act on the handle as a system file descriptor, which suits fakes
  // that wrap the real service.
  virtual int Length(int handle, long long* length);
  virtual int Truncate(int handle, long long length);
  // The system's words for why the last failing call returned `code`; by
  // default the usual words for that code.
  virtual std::string Reason(int code);
};

// The service in use (the real one unless a test replaced it).
FileService& Files();
// Replaces the service; null puts the real one back.
void SetFileService(FileService* service);
// The real service, for fakes that wrap it.
FileService& RealFiles();

// A text file opened for appending, as the log uses it: Write buffers, Flush
// hands the buffer to the system, Close closes. Each step throws on failure.
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();  // closes quietly if still open
  void Append(const std::string& path, bool create);
  void Write(const std::string& text);
  void Flush();
  void Close();

 private:
  // Appends data whole or not at all (see the promises above).
  void WriteWhole(int handle, const std::string& data);
  int handle_ = -1;
  std::string path_;
  std::string buffer_;
};

// The per-user state folder the fixed folder maps to (no trailing '/').
std::string StateFolder();
// Creates the state folder and its parents; false when it cannot.
bool EnsureStateFolder();
// A program path as a path of this system.
std::string MapPath(const std::string& path);

// The current local time of day in the locale's time format (LC_TIME).
std::string TimeText();

}  // namespace platform
