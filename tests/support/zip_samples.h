#pragma once

#include <string>
#include <vector>

// A small set of archives of every kind the reader meets, valid and broken, named for what
// they show. The fuzzer's seed corpus is made from them.
namespace ziptest {

struct Sample {
  std::string name;
  std::string bytes;
};

std::vector<Sample> sampleArchives();

}  // namespace ziptest
