// Files a viewer writes (reference curves, hard copies, the window settings, the field
// viewer's tables, the beam viewer's slice reports and edited distributions).  A file is
// never written in place: its content goes into a new file beside it (same folder, a
// hidden temporary name), which takes the place of the target by a rename only once every
// byte reached it and it closed without error.  A write that fails part way (a full disc,
// a quota, a size limit) removes that temporary file, so the file there before keeps its
// whole content and a new name is not left holding a partial file.  A symbolic link is
// followed to the file it leads to, also one that does not exist yet: that file is
// written and the link stays a link.  A replaced file keeps its permission bits (and its
// owner, where the system lets the viewer give it); a new file gets the usual mode.  A
// target that is not a regular file (a device such as /dev/null) cannot be replaced and
// is written directly.
#pragma once

#include <string>
#include <string_view>

namespace kvora::toolkit {

// The file a write under `name` changes: `name` itself, or, when it is a symbolic link,
// the path its links lead to (a relative link read from the link's folder), whether that
// file exists or not.  Empty, with the system's reason in `why`, for links that loop.
std::string write_target(const std::string& name, std::string& why);

// One replacement of a file: begin() prepares it, the caller writes the whole content
// into path(), then commit() puts it in place, or abandon() drops it.  Destroying an
// unfinished replacement abandons it.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement() { abandon(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Prepares the write of `name`: for a regular file or a name not in use, an empty
  // temporary file is made in the target's folder (its name ends in `suffix`, e.g. the
  // ".ps" a plotting device needs); a device is written directly.  Empty on success, else
  // the system's reason (no such folder, no permission to add a file there ...), and
  // nothing was made.
  std::string begin(const std::string& name, std::string_view suffix = {});
  // Where the content goes: the temporary file, or the device itself.
  const std::string& path() const { return path_; }
  // Whether a replacement is prepared and not yet committed or abandoned.
  bool active() const { return !path_.empty(); }
  // Whether path() is the target itself (a device).
  bool direct() const { return direct_; }
  // Gives the temporary file the permission bits of the file it replaces and renames it
  // onto the target.  Empty on success, else the reason; the temporary file is then
  // removed and the target left as it was.
  std::string commit();
  // Removes the temporary file (never the target, never a device).
  void abandon();

 private:
  std::string target_;  // the file replaced (links resolved)
  std::string path_;    // the temporary file, or the device; "" when none
  bool direct_ = false;  // path_ is the target itself (a device)
};

// Writes `bytes` as the whole content of the file `name` (created, or replaced when it
// exists), through a FileReplacement.  Returns an empty text when every byte reached the
// file, else the reason the system gave ("No space left on device"); the file there
// before is then unchanged and no new file is left behind.
std::string write_whole_file(const std::string& name, std::string_view bytes);

// Whether a file can be written under `name` as write_whole_file writes it, with the
// system's reason when it cannot: an existing target must take writes (a read-only file
// is refused as in place), and its folder must take a new file.  Nothing is created,
// emptied or left behind by the look, and a link stays as it was.
bool can_write_file(const std::string& name, std::string& why);

}  // namespace kvora::toolkit
