// Preloaded into a plugin (LD_PRELOAD) by the tests that count the threads it
// creates: every pthread_create appends one line to the file named by
// ZODERAVI_THREAD_LOG, naming the thread's start routine when it can. A count
// of threads created is a fact about the plugin, where a count of live threads
// would miss those that came and went.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (const char* path = std::getenv("ZODERAVI_THREAD_LOG"); path != nullptr && *path != '\0') {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The routine's symbol when it is exported, else its object and offset.
      Dl_info info{};
      char line[512] = "+ ?\n";
      if (dladdr(reinterpret_cast<void*>(start), &info) != 0) {
        const auto offset = reinterpret_cast<const char*>(start) - static_cast<const char*>(info.dli_fbase);
        if (info.dli_sname != nullptr) {
          std::snprintf(line, sizeof line, "+ %s\n", info.dli_sname);
        } else {
          std::snprintf(line, sizeof line, "+ %s+0x%tx\n", info.dli_fname, offset);
        }
      }
      [[maybe_unused]] const ssize_t n = ::write(fd, line, std::strlen(line));
      ::close(fd);
    }
  }
  return real(thread, attr, start, arg);
}
