#pragma once

#include <vector>

namespace bench {

// The middle value (the mean of the middle two for an even count); 0 for none.
double Median(std::vector<double> values);

}  // namespace bench
