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

RKString GetLogFileName() { return RKString::FromUTF8(LSServerConfig::Get().SchedulerLogPath()); }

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
