// field_viewer: plot the fields of the elements of the deck <project>.in.
#include "viewers/field/field_viewer.hpp"

int main(int argc, char** argv) { return kvora::fieldview::field_viewer_main(argc, argv); }
