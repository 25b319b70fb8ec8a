// The terminal dialogues of the FEM page: the on-axis field table, the aperture table
// (from the mesh, or by probing it) and the file information.  The name of a file the
// viewer reads or shows is refused and asked again, an existing file is replaced only
// after a "Y" (the protection of the reference-curve store, toolkit::check_file_to_write);
// a file is written only once its content is ready, whole, and called saved only when
// every byte reached it (else the system's reason; a file the write created is removed).
#pragma once

#include <string>

namespace kvora::fieldview {

void fem_field_table_dialog(int jf);
void fem_aperture_table_dialog(const std::string& name, int jf);
void fem_file_info_dialog(const std::string& name, int jf);

}  // namespace kvora::fieldview
