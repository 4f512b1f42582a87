// Standard output (or error) of a piece of code, for tests of the exact texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

template <typename F>
std::string capture_stdout(F&& f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

template <typename F>
std::string capture_stderr(F&& f) {
  std::fflush(stderr);
  testing::internal::CaptureStderr();
  f();
  std::fflush(stderr);
  return testing::internal::GetCapturedStderr();
}

// Runs a program-name handler with |args| as its argv (argv[0] first) and
// returns its status; its standard output goes to |out|.
template <typename Handler>
int run_handler(Handler handler, std::vector<std::string> args, std::string* out) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int status = 0;
  *out = capture_stdout([&] { status = handler(static_cast<int>(args.size()), argv.data()); });
  return status;
}
