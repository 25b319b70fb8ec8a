#include "tracking/studies/errors.hpp"

namespace kvora::studies {

Errpara errpara;

void reset_errpara() { errpara = Errpara{}; }

}  // namespace kvora::studies
