#pragma once

#include <algorithm>
#include <iterator>
#include <vector>

// Takes "--small" out of a bench's arguments and tells whether it was there: the bench then
// runs once on small inputs, which only shows that it works (./x test runs each bench so).
// Text is std::string, or std::wstring for a Windows program's wide arguments.
template <typename Text>
bool takeSmallOption(std::vector<Text>* args) {
  static const char kSmall[] = "--small";
  const auto small = std::find_if(args->begin(), args->end(), [](const Text& arg) {
    return std::equal(arg.begin(), arg.end(), std::begin(kSmall), std::end(kSmall) - 1);
  });
  if (small == args->end()) return false;
  args->erase(small);
  return true;
}
