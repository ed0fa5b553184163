// Started by the restart test in place of the program: leaves a file "started" beside itself.
#include <fstream>
#include <string>

#include <unistd.h>

int main() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return 1;
  std::string self(buf, static_cast<size_t>(n));
  std::ofstream(self.substr(0, self.rfind('/') + 1) + "started") << getpid() << '\n';
  return 0;
}
