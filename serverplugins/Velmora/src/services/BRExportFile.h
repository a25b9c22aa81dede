#pragma once
// A text file that an export writes for an outside system: lines of fields joined by a separator,
// built in memory as UTF-8 with LF line ends, then written under the export directory.
//
// Fields: a field that holds the separator (when the separator is not empty), a double quote or a
// line break (LF or CR) is written in double quotes with its inner quotes doubled; every other field
// is written as it stands, so that ordinary files keep their plain form. A separator that itself
// holds a double quote or a line break cannot be read back and is refused (SeparatorAllowed).
//
// Writing (WriteUnderExportDirectory): the path is relative to the server's export directory
// (setting export_directory). A path that is empty, absolute, holds a NUL, has an empty part, "." or
// "..", runs through a symbolic link anywhere on the way (every part is opened without following
// links), or names something other than a regular file is refused. The file is written beside its target under
// a temporary name, owner-only, and renamed over the target once complete, so that a failed write
// leaves no file and an older file unchanged.
#include <string>

#include "tarvandcore/RKString.h"

class BRExportFile {
 public:
  explicit BRExportFile(const RKString& separator);

  static bool SeparatorAllowed(const RKString& separator);

  // Appends a field to the current line (after the separator unless it is the line's first).
  void Field(const RKString& text);
  // Ends the current line.
  void EndLine();

  const std::string& GetBytes() const { return itsBytes; }
  std::size_t GetLineCount() const { return itsLines; }

  // Writes the lines to `path` (see above). Empty on success, else why it was not written.
  std::string WriteUnderExportDirectory(const RKString& path) const;

 private:
  std::string itsBytes;      // the file's bytes so far
  std::string itsSeparator;  // the separator in UTF-8
  bool itsLineStarted = false;
  std::size_t itsLines = 0;
};
