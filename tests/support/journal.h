// Assertions on the journal of the fake platform.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// |expected| appear in |journal| in this order (other lines may come between).
inline testing::AssertionResult has_in_order(const std::vector<std::string>& journal,
                                             const std::vector<std::string>& expected) {
  std::size_t at = 0;
  for (const std::string& want : expected) {
    while (at < journal.size() && journal[at] != want) ++at;
    if (at == journal.size()) {
      std::string all;
      for (const std::string& l : journal) all += "  " + l + "\n";
      return testing::AssertionFailure() << "missing (in order): " << want << "\njournal:\n" << all;
    }
    ++at;
  }
  return testing::AssertionSuccess();
}

// No line of |journal| starts with |prefix|.
inline testing::AssertionResult has_none(const std::vector<std::string>& journal, const std::string& prefix) {
  for (const std::string& l : journal) {
    if (l.compare(0, prefix.size(), prefix) == 0) return testing::AssertionFailure() << "unexpected: " << l;
  }
  return testing::AssertionSuccess();
}
