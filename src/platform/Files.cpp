#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace platform {

namespace {

bool FolderExists(const std::string& path) {
  struct stat st {};
  const std::string::size_type slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// errno to the code the error reports.
int CodeOf(int err, const std::string& path) {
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
    default: return err;
  }
}

class PosixFiles : public FileService {
 public:
  int OpenAppend(const std::string& path, bool create, int* handle) override {
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) return CodeOf(errno, path);
    *handle = fd;
    return 0;
  }
  int Write(int handle, const char* data, size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(handle, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return CodeOf(errno, "");
      }
      if (n == 0) return 101;  // the write did not complete
      data += n;
      size -= static_cast<size_t>(n);
    }
    return 0;
  }
  int Close(int handle) override { return ::close(handle) == 0 ? 0 : CodeOf(errno, ""); }
};

FileService* g_service = nullptr;

}  // namespace

EInOutError::EInOutError(int code) : std::runtime_error(IOErrorText(code)), ErrorCode(code) {}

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
  if (int code = Files().OpenAppend(MapPath(path), create, &handle); code != 0) throw EInOutError(code);
  handle_ = handle;
  buffer_.clear();
}

void TextFile::Write(const std::string& text) {
  if (handle_ < 0) throw EInOutError(103);  // file not open
  buffer_ += text;
}

void TextFile::Flush() {
  if (handle_ < 0) throw EInOutError(103);
  std::string pending;
  pending.swap(buffer_);
  if (int code = Files().Write(handle_, pending.data(), pending.size()); code != 0) throw EInOutError(code);
}

void TextFile::Close() {
  if (handle_ < 0) throw EInOutError(103);
  const int handle = handle_;
  handle_ = -1;
  if (!buffer_.empty()) {
    std::string pending;
    pending.swap(buffer_);
    if (int code = Files().Write(handle, pending.data(), pending.size()); code != 0) {
      Files().Close(handle);
      throw EInOutError(code);
    }
  }
  if (int code = Files().Close(handle); code != 0) throw EInOutError(code);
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
