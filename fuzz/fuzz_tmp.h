// /tmp between runs of a handler target: the files the input puts there and
// what a run left behind.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

inline void fuzz_remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") fuzz_remove_tree(path + "/" + name);
      }
      ::closedir(d);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

inline std::set<std::string> fuzz_tmp_entries() {
  std::set<std::string> names;
  if (DIR* d = ::opendir("/tmp")) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
  }
  return names;
}

// Everything the runs left in /tmp, and nothing that was there before the
// first: the sandbox keeps the checkout (and the corpus) visible there when
// they lie under /tmp.
inline void fuzz_clean_tmp() {
  static const std::set<std::string> before_any_run = fuzz_tmp_entries();
  for (const std::string& n : fuzz_tmp_entries()) {
    if (!before_any_run.count(n)) fuzz_remove_tree("/tmp/" + n);
  }
}

// A path the input may fill: under /tmp, no "..".
inline bool fuzz_safe_tmp_path(const std::string& path) {
  return path.compare(0, 5, "/tmp/") == 0 && path.find("..") == std::string::npos && path.size() > 5;
}

inline void fuzz_write_file(const std::string& path, const std::string& bytes) {
  std::size_t slash = path.rfind('/');
  if (slash > 4) ::mkdir(path.substr(0, slash).c_str(), 0755);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}
