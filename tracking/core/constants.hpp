// Physical constants the tracking program fixes digit by digit.
#pragma once

namespace kvora::core {

constexpr double clight = 0.299792458;  // m/ns, speed of light; internal time unit is ns
constexpr double pi = 3.14159265358979323846;

}  // namespace kvora::core
