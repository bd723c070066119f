#pragma once
// What every benchmark program prints its figures with.
#include <vector>

namespace tavrix::bench {

double median(std::vector<double> values);
// "met" or "NOT MET", beside a goal.
const char* verdict(bool met);
// The one-minute load average, -1 where the system does not tell it: a
// busy machine explains slow figures.
double loadAverage();

}  // namespace tavrix::bench
