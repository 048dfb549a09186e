// ULog.h — the plain-text debug log.
//
// Owns: LogFileName, the path of the log (empty until StartLog completes).
//
// Promises: every call opens the file, writes, flushes and closes it, so a
// line is on disk when the call returns. Lines end with CR LF. The file only
// grows. Any failed step throws platform::EInOutError at once.
#pragma once

#include <string>

extern std::string LogFileName;

// Opens or creates Path, appends the five-line run header (blank, hyphens,
// "Debut du debugging : " and the time, hyphens, blank), then remembers Path.
void StartLog(const std::string& Path);
// Appends Line to the started log; never creates the file. Before StartLog
// has completed it does nothing.
void WriteLog(const std::string& Line);
