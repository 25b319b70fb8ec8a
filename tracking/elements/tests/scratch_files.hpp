// Helpers of the laser and aperture tests: a scratch folder for the files a test writes,
// and the capture of standard output (reports and stop messages).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tracking/core/stop.hpp"

namespace kvora::elements::scratch {

// A folder of its own for the files one test writes; removed with the object.
class Folder {
 public:
  Folder() {
    std::string templ = (std::filesystem::temp_directory_path() / "kvora-lasers-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::string path(const std::string& name) const { return (path_ / name).string(); }

  // Writes `text` into the file `name` and returns its path.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name)) << text;
    return path(name);
  }

 private:
  std::filesystem::path path_;
};

// Standard output of a block of code.
class Capture {
 public:
  Capture() : old_(std::cout.rdbuf(text_.rdbuf())) {}
  ~Capture() { std::cout.rdbuf(old_); }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

// Runs `f`, which must stop the program; returns what it printed.
template <class F>
std::string stop_message(F&& f) {
  Capture out;
  try {
    f();
  } catch (const core::ProgramStop&) {
    return out.text();
  }
  ADD_FAILURE() << "no program stop; output:\n" << out.text();
  return out.text();
}

}  // namespace kvora::elements::scratch
