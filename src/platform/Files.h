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
  explicit EInOutError(int code);
  int ErrorCode;
};

// The message of an I/O error code ("Fichier introuvable", "Erreur E/S 13").
std::string IOErrorText(int code);

// The low-level services: each returns 0 or an error code as above.
class FileService {
 public:
  virtual ~FileService() = default;
  // Opens path for appending; creates it when `create` is set.
  virtual int OpenAppend(const std::string& path, bool create, int* handle) = 0;
  virtual int Write(int handle, const char* data, size_t size) = 0;
  virtual int Close(int handle) = 0;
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
  int handle_ = -1;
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
