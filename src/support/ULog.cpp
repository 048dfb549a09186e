#include "support/ULog.h"

#include "platform/Files.h"

std::string LogFileName;

namespace {
const char kLineEnd[] = "\r\n";
const std::string kRule(53, '-');
}  // namespace

void StartLog(const std::string& Path) {
  platform::TextFile file;
  file.Append(Path, /*create=*/true);
  file.Write(kLineEnd);
  file.Write(kRule + kLineEnd);
  file.Write("Debut du debugging : " + platform::TimeText() + kLineEnd);
  file.Write(kRule + kLineEnd);
  file.Write(kLineEnd);
  file.Flush();
  file.Close();
  LogFileName = Path;
}

void WriteLog(const std::string& Line) {
  if (LogFileName.empty()) return;  // no log was started: nowhere to write
  platform::TextFile file;
  file.Append(LogFileName, /*create=*/false);
  file.Write(Line + kLineEnd);
  file.Flush();
  file.Close();
}
