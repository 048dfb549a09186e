#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

namespace platform {

namespace {

bool FolderExists(const std::string& path) {
  struct stat st {};
  const std::string::size_type slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The system codes of the causes whose errno value is itself one of the
// codes above with a message of its own (EINTR is 4, EIO 5, ENETUNREACH
// 101): passed on as they are, an input/output error would read "access
// denied".
constexpr int kCodeInterrupted = 995;   // the operation was aborted
constexpr int kCodeDevice = 1117;       // an input/output error of the device
constexpr int kCodeUnreachable = 1231;  // the network location cannot be reached

// The usual errno behind a code, for its reason when no call told it.
int ErrnoOf(int code) {
  switch (code) {
    case 2:
    case 3: return ENOENT;
    case 4: return EMFILE;
    case 5: return EACCES;
    case 101: return ENOSPC;
    case kCodeInterrupted: return EINTR;
    case kCodeDevice: return EIO;
    case kCodeUnreachable: return ENETUNREACH;
    default: return code;
  }
}

class PosixFiles : public FileService {
 public:
  int OpenAppend(const std::string& path, bool create, int* handle) override {
    // Opened without blocking: a named pipe in the file's place with nobody
    // reading it would otherwise hold the open (and the start) for ever; it
    // fails at once instead (ENXIO). Writes then block as usual.
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) return Failed(errno, path);
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
      const int err = errno;
      ::close(fd);
      return Failed(err, path);
    }
    *handle = fd;
    return 0;
  }
  int Write(int handle, const char* data, size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(handle, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Failed(errno, "");
      }
      if (n == 0) return Failed(ENOSPC, "");  // the write did not complete
      data += n;
      size -= static_cast<size_t>(n);
    }
    return 0;
  }
  int Close(int handle) override { return ::close(handle) == 0 ? 0 : Failed(errno, ""); }
  int Length(int handle, long long* length) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return Failed(errno, "");
    *length = st.st_size;
    return 0;
  }
  int Truncate(int handle, long long length) override {
    while (::ftruncate(handle, static_cast<off_t>(length)) != 0)
      if (errno != EINTR) return Failed(errno, "");
    return 0;
  }
  std::string Reason(int code) override {
    return lastErrno_ != 0 && lastCode_ == code ? std::strerror(lastErrno_) : FileService::Reason(code);
  }

 private:
  int Failed(int err, const std::string& path) {
    lastErrno_ = err;
    lastCode_ = IOCodeOf(err, path);
    return lastCode_;
  }
  int lastErrno_ = 0;
  int lastCode_ = 0;
};

FileService* g_service = nullptr;

}  // namespace

int IOCodeOf(int err, const std::string& path) {
  switch (err) {
    case ENOENT: return FolderExists(path) ? 2 : 3;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case ENOSPC:
    case EDQUOT: return 101;
    case EINTR: return kCodeInterrupted;
    case EIO: return kCodeDevice;
    case ENETUNREACH: return kCodeUnreachable;
    default: return err;
  }
}

EInOutError::EInOutError(int code, std::string path, std::string reason)
    : std::runtime_error(IOErrorText(code)), ErrorCode(code), Path(std::move(path)), Reason(std::move(reason)) {}

std::string EInOutError::Detail() const {
  if (Path.empty()) return "";
  return Reason.empty() ? Path : Path + ": " + Reason;
}

int FileService::Length(int handle, long long* length) { return RealFiles().Length(handle, length); }
int FileService::Truncate(int handle, long long length) { return RealFiles().Truncate(handle, length); }
std::string FileService::Reason(int code) {
  const int err = ErrnoOf(code);
  return err > 0 ? std::strerror(err) : "";
}

std::string IOErrorText(int code) {
  switch (code) {
    case 2: return "Fichier introuvable";
    case 3: return "Nom de fichier incorrect";
    case 4: return "Trop de fichiers ouverts";
    case 5: return "Accès au fichier refusé";
    case 101: return "Disque plein";
    default: return "Erreur E/S " + std::to_string(code);
  }
}

FileService& RealFiles() {
  static PosixFiles real;
  return real;
}
FileService& Files() { return g_service ? *g_service : RealFiles(); }
void SetFileService(FileService* service) { g_service = service; }

TextFile::~TextFile() {
  if (handle_ >= 0) Files().Close(handle_);
}

void TextFile::Append(const std::string& path, bool create) {
  int handle = -1;
  const std::string real = MapPath(path);
  if (int code = Files().OpenAppend(real, create, &handle); code != 0)
    throw EInOutError(code, real, Files().Reason(code));
  handle_ = handle;
  path_ = real;
  buffer_.clear();
}

void TextFile::Write(const std::string& text) {
  if (handle_ < 0) throw EInOutError(103);  // file not open
  buffer_ += text;
}

void TextFile::WriteWhole(int handle, const std::string& data) {
  if (data.empty()) return;
  // The length before the write is what a failed write is cut back to: a
  // full disk may take part of the data before it refuses the rest.
  long long before = 0;
  if (int code = Files().Length(handle, &before); code != 0) throw EInOutError(code, path_, Files().Reason(code));
  if (int code = Files().Write(handle, data.data(), data.size()); code != 0) {
    const std::string reason = Files().Reason(code);
    Files().Truncate(handle, before);  // if even this fails, the write's error is the one to report
    throw EInOutError(code, path_, reason);
  }
}

void TextFile::Flush() {
  if (handle_ < 0) throw EInOutError(103);
  std::string pending;
  pending.swap(buffer_);
  WriteWhole(handle_, pending);
}

void TextFile::Close() {
  if (handle_ < 0) throw EInOutError(103);
  const int handle = handle_;
  handle_ = -1;
  if (!buffer_.empty()) {
    std::string pending;
    pending.swap(buffer_);
    try {
      WriteWhole(handle, pending);
    } catch (...) {
      Files().Close(handle);
      throw;
    }
  }
  if (int code = Files().Close(handle); code != 0) throw EInOutError(code, path_, Files().Reason(code));
}

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (state && *state == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/state";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/vantrel";
}

bool EnsureStateFolder() {
  const std::string folder = StateFolder();
  for (std::string::size_type i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      const std::string part = folder.substr(0, i);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string MapPath(const std::string& path) {
  static const std::string kFolder = "c:\\windows\\bureau";
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string rest;
  std::string out;
  if (lower.compare(0, kFolder.size(), kFolder) == 0 &&
      (path.size() == kFolder.size() || path[kFolder.size()] == '\\' || path[kFolder.size()] == '/')) {
    out = StateFolder();
    rest = path.substr(kFolder.size());
  } else {
    rest = path;
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  return out + rest;
}

std::string TimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  const size_t n = std::strftime(text, sizeof text, "%X", &local);
  return std::string(text, n);
}

}  // namespace platform
