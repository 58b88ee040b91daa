#include <unistd.h>

#include <cerrno>
#include <exception>
#include <iostream>
#include <system_error>

#include "frame/files.h"

namespace bw {

void error_(const std::string& message_text) { std::cout << message_text << std::endl; }

ChangeDir::ChangeDir(std::string new_path) : newPath(std::move(new_path)) {
  char* current = getcwd(nullptr, 0);
  if (!current) throw std::system_error(errno, std::generic_category(), "getcwd");
  savedPath = current;
  free(current);
  if (chdir(newPath.c_str()) != 0) throw std::system_error(errno, std::generic_category(), newPath);
}

ChangeDir::~ChangeDir() noexcept(false) {
  // Back to where we were; a failure here only surfaces when no other exception is in flight.
  if (chdir(savedPath.c_str()) != 0 && std::uncaught_exceptions() == 0)
    throw std::system_error(errno, std::generic_category(), savedPath);
}

}  // namespace bw
