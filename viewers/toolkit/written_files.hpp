// Files a viewer writes (reference curves, hard copies, the window settings, the beam
// viewer's slice reports and edited distributions): a write that fails never leaves a
// partial file behind that the viewer itself created, and never removes a file that was
// there before.
#pragma once

#include <string>
#include <string_view>

namespace kvora::toolkit {

// Whether something of that name exists now (a file, a folder, a device, or a link,
// even one whose target does not exist).
bool name_exists(const std::string& name);

// After a write into `name` that failed: the file is removed when it did not exist before
// the write began (`existed`), so that no partial or empty file is left behind; a file
// that existed before stays.
void discard_failed_output(const std::string& name, bool existed);

// Writes `bytes` as the whole content of the file `name` (created, or replaced when it
// exists).  Returns an empty text when every byte reached the file, else the reason the
// system gave ("No space left on device").  A file that a failed write created is removed
// again; nothing that existed before is removed.
std::string write_whole_file(const std::string& name, std::string_view bytes);

}  // namespace kvora::toolkit
