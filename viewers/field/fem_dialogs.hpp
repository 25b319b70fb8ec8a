// The terminal dialogues of the FEM page: the on-axis field table, the aperture table
// (from the mesh, or by probing it) and the file information.  A file name that the
// deck reads is refused and asked again; a table is written only once its content is
// ready, whole.
#pragma once

#include <string>

namespace kvora::fieldview {

void fem_field_table_dialog(int jf);
void fem_aperture_table_dialog(const std::string& name, int jf);
void fem_file_info_dialog(const std::string& name, int jf);

}  // namespace kvora::fieldview
