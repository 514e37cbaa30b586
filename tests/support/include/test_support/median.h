// The middle of a benchmark's samples.
#pragma once

#include <vector>

namespace test_support {

// The middle value of `values` once sorted; the mean of the two middle ones
// for an even count. `values` must not be empty.
double median(std::vector<double> values);

}  // namespace test_support
