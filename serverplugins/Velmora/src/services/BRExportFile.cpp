#include "BRExportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "lodestore/Config.h"
#include "tarvandcore/RKSystem.h"

namespace {

bool HasQuoteOrLineBreak(const std::string& text)
{
  return text.find_first_of("\"\n\r") != std::string::npos;
}

// A descriptor closed when the holder goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : itsFd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(-1); }
  void Reset(int fd)
  {
    if (itsFd >= 0) close(itsFd);
    itsFd = fd;
  }
  int Get() const { return itsFd; }

 private:
  int itsFd;
};

std::string Reason(const std::string& what)
{
  return what + ": " + std::strerror(errno);
}

// The parts of a relative path; empty with `error` set when the path may not be used.
std::vector<std::string> PathParts(const std::string& path, std::string* error)
{
  std::vector<std::string> parts;
  if (path.empty()) {
    *error = "the path is empty";
    return parts;
  }
  // The file system reads a name up to its first NUL: "..<NUL>" would pass the checks below as a
  // plain name and still lead out of the export directory.
  if (path.find('\0') != std::string::npos) {
    *error = "the path holds a NUL character";
    return parts;
  }
  if (path.front() == '/') {
    *error = "the path is absolute; give it relative to the export directory";
    return parts;
  }
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find('/', start);
    std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") {
      *error = part == ".." ? "the path leaves the export directory (\"..\")" : "the path has an empty or \".\" part";
      parts.clear();
      return parts;
    }
    parts.push_back(std::move(part));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

bool WriteAll(int fd, const std::string& bytes)
{
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::atomic<unsigned> g_tempCounter{0};

}  // namespace

BRExportFile::BRExportFile(const RKString& separator) : itsSeparator(separator.AsUTF8())
{
}

bool BRExportFile::SeparatorAllowed(const RKString& separator)
{
  return !HasQuoteOrLineBreak(separator.AsUTF8());
}

void BRExportFile::Field(const RKString& text)
{
  if (itsLineStarted) itsBytes += itsSeparator;
  itsLineStarted = true;
  const std::string utf8 = text.AsUTF8();
  const bool quote = HasQuoteOrLineBreak(utf8) || (!itsSeparator.empty() && utf8.find(itsSeparator) != std::string::npos);
  if (!quote) {
    itsBytes += utf8;
    return;
  }
  itsBytes += '"';
  for (char c : utf8) {
    if (c == '"') itsBytes += '"';
    itsBytes += c;
  }
  itsBytes += '"';
}

void BRExportFile::EndLine()
{
  itsBytes += '\n';
  itsLineStarted = false;
  ++itsLines;
}

std::string BRExportFile::WriteUnderExportDirectory(const RKString& path) const
{
  std::string error;
  const std::vector<std::string> parts = PathParts(path.AsUTF8(), &error);
  if (parts.empty()) return error;
  Fd dir(LSServerConfig::Get().OpenExportDirectory(&error));
  if (dir.Get() < 0) return error;
  // Down the folders of the path, none of them through a link.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = openat(dir.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      if (errno == ELOOP || errno == ENOTDIR) return "the folder " + parts[i] + " is a symbolic link or no folder";
      return Reason("cannot open the folder " + parts[i]);
    }
    dir.Reset(next);
  }
  const std::string& name = parts.back();
  struct stat target {};
  if (fstatat(dir.Get(), name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(target.st_mode)) return "the file is a symbolic link";
    if (!S_ISREG(target.st_mode)) return "the path names something other than a regular file";
  } else if (errno != ENOENT) {
    return Reason("cannot read the file's state");
  }
  // The new content beside the target, then renamed over it. The temporary name does not grow with
  // the target's, so that a target of the longest name the file system allows can be written.
  const std::string temp =
      ".export.tmp-" + std::to_string(getpid()) + "-" + std::to_string(g_tempCounter.fetch_add(1));
  Fd file(RKOpenRegularForWriting(dir.Get(), temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, &error));
  if (file.Get() < 0) return "cannot create the file: " + error;
  if (!WriteAll(file.Get(), itsBytes) || fsync(file.Get()) != 0) error = Reason("cannot write the file");
  file.Reset(-1);
  if (error.empty() && renameat(dir.Get(), temp.c_str(), dir.Get(), name.c_str()) != 0)
    error = Reason("cannot put the file in place");
  if (!error.empty()) unlinkat(dir.Get(), temp.c_str(), 0);
  return error;
}
