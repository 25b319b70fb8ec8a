// Files a viewer writes at the user's request (saved distributions, reports, tables): the
// content is formed in memory and reaches the file in one checked write.
#pragma once

#include <string>
#include <string_view>

namespace kvora::toolkit {

// Writes `bytes` as the whole content of the file `name` (created, or replaced when it
// exists).  Returns an empty text when every byte reached the file, else the reason the
// system gave ("No space left on device").  A file that a failed write created is removed
// again; nothing that existed before is removed.
std::string write_whole_file(const std::string& name, std::string_view bytes);

}  // namespace kvora::toolkit
