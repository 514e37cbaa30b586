/*
 * Sorts its own copy of the values and takes the middle one, or averages the middle two.
 */
#include "test_support/median.h"

#include <algorithm>
#include <cassert>

namespace test_support {

double median(std::vector<double> values) {
  assert(!values.empty());
  std::sort(values.begin(), values.end());
  // For {4, 1, 3, 2} mid is 2, giving (2 + 3) / 2 = 2.5.
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace test_support
