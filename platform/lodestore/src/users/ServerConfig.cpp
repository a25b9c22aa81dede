// The server's configuration record: parsing of `key = value` text and the process's record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "lodestore/Config.h"
#include "tarvandcore/RKDouble.h"

namespace {

// The result is a view into `s`, so the text behind it must outlive the result. Text made only of
// blanks gives an empty view. The carriage return counts as a blank, so lines ending in "\r\n"
// parse like those ending in "\n".
std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  const std::size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// Matching is exact and case-sensitive: "True" is refused. `out` is written only on success.
bool ParseBool(std::string_view v, bool& out) {
  if (v == "1" || v == "true" || v == "on" || v == "yes") {
    out = true;
    return true;
  }
  if (v == "0" || v == "false" || v == "off" || v == "no") {
    out = false;
    return true;
  }
  return false;
}

bool ParsePrecision(std::string_view v, double& out) {
  // strtod needs a terminated string, which a view does not promise.
  const std::string text(v);
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod reports a range error through errno but never clears it, so an old value would look
  // like a failure.
  errno = 0;
  const double d = std::strtod(text.c_str(), &end);
  // The end check refuses trailing text: "0.5x" stops at the x. strtod also accepts "inf" and
  // "nan", which isfinite turns away.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(d)) return false;
  if (!(d > 0.0 && d <= 1.0)) return false;
  out = d;
  return true;
}

// Names separated by commas; blanks around each name dropped, empty names skipped.
std::vector<RKString> ParseNameList(std::string_view v) {
  std::vector<RKString> names;
  std::size_t start = 0;
  // The bound includes `v.size()`, where substr is still valid and gives an empty piece. For
  // "a,,b" the pieces start at 0, 2 and 3; the last sets `start` to 5, past the size of 4, and
  // ends the loop.
  while (start <= v.size()) {
    std::size_t comma = v.find(',', start);
    if (comma == std::string_view::npos) comma = v.size();
    const std::string_view name = Trim(v.substr(start, comma - start));
    if (!name.empty()) names.push_back(RKString::FromUTF8(name));
    start = comma + 1;
  }
  return names;
}

// One setting: its key and how its text form is applied (false = invalid value).
struct Setting {
  const char* key;
  bool (*apply)(LSServerConfig& c, std::string_view value);
};

// Set searches this table from the top, so a new setting needs only a row here. The lambdas
// capture nothing, which lets them convert to the plain function pointer in Setting.
const Setting kSettings[] = {
    {LSServerConfig::kModulePath,
     [](LSServerConfig& c, std::string_view v) {
       c.modulePath = std::string(v);
       return true;
     }},
    {LSServerConfig::kDatabaseFile,
     [](LSServerConfig& c, std::string_view v) {
       c.databaseFile = std::string(v);
       return true;
     }},
    {LSServerConfig::kDebugDirectory,
     [](LSServerConfig& c, std::string_view v) {
       if (v.empty()) return false;  // never empty
       c.debugDirectory = std::string(v);
       return true;
     }},
    {LSServerConfig::kAdminPassword,
     [](LSServerConfig& c, std::string_view v) {
       if (v.empty()) return false;  // the administrator must be able to log in
       c.adminInitialPassword = RKString::FromUTF8(v);
       return true;
     }},
    {LSServerConfig::kSchedulerPassword,
     [](LSServerConfig& c, std::string_view v) {
       // Empty is accepted here, unlike the administrator's password: OpenSession then skips the
       // scheduler comparison and checks only the user's own password.
       c.schedulerPassword = RKString::FromUTF8(v);
       return true;
     }},
    {LSServerConfig::kPrecision, [](LSServerConfig& c, std::string_view v) { return ParsePrecision(v, c.precision); }},
    {LSServerConfig::kZeroValueOnAssign,
     [](LSServerConfig& c, std::string_view v) { return ParseBool(v, c.zeroValueOnAssign); }},
    {LSServerConfig::kDeniedUsers,
     [](LSServerConfig& c, std::string_view v) {
       // The value replaces the whole list, so an empty one denies nobody. GetOperAccess compares
       // these names exactly with the user's name.
       c.deniedUsers = ParseNameList(v);
       return true;
     }},
    {LSServerConfig::kConsoleUser,
     [](LSServerConfig& c, std::string_view v) {
       if (v.empty()) return false;
       c.consoleUser = RKString::FromUTF8(v);
       return true;
     }},
    {LSServerConfig::kExportDirectory,
     [](LSServerConfig& c, std::string_view v) {
       if (v.empty()) return false;
       c.exportDirectory = std::string(v);
       return true;
     }},
};

std::mutex g_configMutex;
LSServerConfig g_config;  // guarded by g_configMutex

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

bool LSServerConfig::Set(std::string_view key, std::string_view value, std::string* error) {
  for (const Setting& s : kSettings) {
    if (key != s.key) continue;
    // The value is applied to a copy that is moved back only on success, so a refused value leaves
    // the record as it was.
    LSServerConfig copy = *this;
    if (!s.apply(copy, value)) {
      SetError(error, "invalid value for setting '" + std::string(key) + "'");
      return false;
    }
    *this = std::move(copy);
    return true;
  }
  SetError(error, "unknown setting '" + std::string(key) + "'");
  return false;
}

// Settings are applied line by line and parsing stops at the first bad line, with the earlier ones
// already in this record. A caller that wants all or nothing parses into a spare record and
// installs it only on true. Keys not mentioned keep their values.
bool LSServerConfig::Parse(std::string_view text, std::string* error) {
  std::vector<std::string> seen;
  std::size_t lineNo = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    // Advanced before the `continue` below, or a blank line would loop forever.
    start = end + 1;
    ++lineNo;
    // '#' starts a comment only at the head of a line; in "k = a # b" the value is "a # b".
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    // The first '=' splits the line, so a value may hold more of them: "k = a=b" gives key "k" and
    // value "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      SetError(error, where + "expected 'key = value'");
      return false;
    }
    const std::string key(Trim(line.substr(0, eq)));
    for (const std::string& k : seen) {
      if (k == key) {
        SetError(error, where + "setting '" + key + "' given twice");
        return false;
      }
    }
    std::string why;
    if (!Set(key, Trim(line.substr(eq + 1)), &why)) {
      SetError(error, where + why);
      return false;
    }
    seen.push_back(key);
  }
  return true;
}

bool LSServerConfig::ReadFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, "cannot read the configuration file '" + path + "'");
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string why;
  if (!Parse(text.str(), &why)) {
    SetError(error, path + ": " + why);
    return false;
  }
  return true;
}

// On success the caller owns the returned descriptor and must close it; -1 means failure, with the
// reason in `error`.
int LSServerConfig::OpenExportDirectory(std::string* error) const {
  const std::string& path = exportDirectory;
  // Each missing folder of the path, from the first: owner-only.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    // The search starts at index 1, so the root itself is never a prefix: "/a/b" gives "/a", then
    // "/a/b" when no slash is left.
    const std::string prefix = path.substr(0, end);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      SetError(error, "cannot make the export directory " + prefix + ": " + std::strerror(errno));
      return -1;
    }
    if (end == std::string::npos) break;
  }
  // EEXIST above also covers a plain file of that name; O_DIRECTORY makes the open fail on it.
  // O_CLOEXEC keeps the descriptor from programs started by exec.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) SetError(error, "cannot open the export directory " + path + ": " + std::strerror(errno));
  return fd;
}

std::string LSServerConfig::SchedulerLogPath() const {
  // An empty directory (which the settings refuse) is the working directory, never the root.
  std::string path = debugDirectory.empty() ? std::string(".") : debugDirectory;
  // "logs" and "logs/" both give "logs/CRON.log". `path` is never empty here, as back() requires.
  if (path.back() != '/') path += '/';
  return path + "CRON.log";
}

// Nothing is created or opened: the answer holds for the moment of the call, and `reason` is set
// only when it is false.
bool LSServerConfig::SchedulerLogWritable(std::string* reason) const {
  const std::string path = SchedulerLogPath();
  struct stat info {};
  int error = 0;
  // The run's appends do not follow a link at the log's place: neither does this check.
  if (lstat(path.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode))
      return SetError(reason, "it is a symbolic link, which is not followed"), false;
    if (S_ISDIR(info.st_mode))
      error = EISDIR;
    else if (!S_ISREG(info.st_mode))
      return SetError(reason, "it is not a regular file"), false;  // a FIFO or a device is refused
    else if (access(path.c_str(), W_OK) != 0)
      error = errno;
  } else if (errno != ENOENT) {
    // A missing log is no error in itself, since it can be created if the folder allows writing
    // and searching, which the next branch tests. A missing folder also ends there, and access
    // reports it.
    error = errno;
  } else if (access(debugDirectory.empty() ? "." : debugDirectory.c_str(), W_OK | X_OK) != 0) {
    error = errno;
  }
  if (error != 0) SetError(reason, std::strerror(error));
  return error == 0;
}

// Set and Parse change only their own record; this makes one current for the process. The RKDouble
// settings change under the same lock, so two concurrent installs cannot leave them from different
// records.
void LSServerConfig::Install(const LSServerConfig& config) {
  std::lock_guard<std::mutex> lock(g_configMutex);
  g_config = config;
  RKDouble::thePrecision = config.precision;
  RKDouble::zeroValueOnAssign = config.zeroValueOnAssign;
}

// The copy is made before the lock is released, so its fields belong to one installed record and a
// later Install does not alter it.
LSServerConfig LSServerConfig::Get() {
  std::lock_guard<std::mutex> lock(g_configMutex);
  return g_config;
}
