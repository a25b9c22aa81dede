// The scheduler's log file.
#include "automation/BOEventLog.h"

#include "classes/IBOAutomation.h"
#include "lodestore/Config.h"
#include "tarvandcore/RKConsole.h"
#include "tarvandcore/RKSystem.h"

RKCriticalSection glbLogFileCS;

namespace {
// Whether the last block could not be written (guarded by glbLogFileCS): the console reports a
// failure only when the previous write succeeded.
bool logFailing = false;
}  // namespace

const std::string& BOLogDashLine()
{
  static const std::string line = std::string(68, '-') + "\n";
  return line;
}

std::string BOLogDate(const RKDateTime& t) { return t.AsString(RKDateTime::localTimeZone).AsUTF8(); }

RKString GetLogFileName()
{
  // Only "/" separates folders here; an empty folder (which the configuration refuses) is the
  // working folder, so the log never lands in the file system's root by accident.
  const std::string folder = LSServerConfig::Get().debugDirectory;
  RKString path = RKString::FromUTF8(folder.empty() ? std::string_view(".") : std::string_view(folder));
  if (folder.empty() || folder.back() != '/') path += u'/';
  path += RKString(LOG_FILE);
  return path;
}

bool BOAppendLogBlock(std::string_view block)
{
  const std::string path = GetLogFileName().AsUTF8();
  std::string reason;
  RKAutoLock lock(glbLogFileCS);
  const bool written = RKAppendBlock(path, block, &reason);
  if (!written && !logFailing)
    GlbGetCout(1) << "CRON: the log file " << path << " cannot be written: " << reason << RKEndl;
  logFailing = !written;
  return written;
}
