// A disk whose every durability point costs 8 ms more, as a spinning disk's cache flush does:
// preloaded (LD_PRELOAD) into a benchmarked program and the tools it starts, it waits 8 ms
// before each fsync, fdatasync, sync and syncfs, and before each write to a file opened with
// O_DSYNC or O_SYNC (a write-through write), then makes the call. Everything else is left as
// it is. The install bench's second disk.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

std::atomic<long> points{0};            // durability points made slow so far
std::atomic<long long> waitedNanos{0};  // and the time they took, which a busy machine lengthens

long long now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void waitForTheDisk() {
  timespec left = {0, 8000000};
  const int saved = errno;
  const long long start = now();
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  waitedNanos += now() - start;
  ++points;
  errno = saved;
}

bool writesThrough(int fd) {
  const int saved = errno;
  const int flags = fcntl(fd, F_GETFL);
  errno = saved;
  return flags >= 0 && (flags & O_DSYNC) != 0;  // O_SYNC holds the O_DSYNC bit
}

// The C library's definition of the function this one stands in for.
template <typename Function>
Function* next(Function*, const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

// For the benchmark: the durability points made slow in this process, and the seconds their
// waits took.
void slow_flush_points(long* count, double* seconds) {
  *count = points;
  *seconds = static_cast<double>(waitedNanos) / 1e9;
}

int fsync(int fd) {
  static auto* real = next(&fsync, "fsync");
  waitForTheDisk();
  return real(fd);
}

int fdatasync(int fd) {
  static auto* real = next(&fdatasync, "fdatasync");
  waitForTheDisk();
  return real(fd);
}

void sync() noexcept {
  static auto* real = next(&sync, "sync");
  waitForTheDisk();
  real();
}

int syncfs(int fd) noexcept {
  static auto* real = next(&syncfs, "syncfs");
  waitForTheDisk();
  return real(fd);
}

ssize_t write(int fd, const void* data, size_t n) {
  static auto* real = next(&write, "write");
  if (writesThrough(fd)) waitForTheDisk();
  return real(fd, data, n);
}

ssize_t pwrite(int fd, const void* data, size_t n, off_t offset) {
  static auto* real = next(&pwrite, "pwrite");
  if (writesThrough(fd)) waitForTheDisk();
  return real(fd, data, n, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t n, off64_t offset) {
  static auto* real = next(&pwrite64, "pwrite64");
  if (writesThrough(fd)) waitForTheDisk();
  return real(fd, data, n, offset);
}

ssize_t writev(int fd, const iovec* parts, int count) {
  static auto* real = next(&writev, "writev");
  if (writesThrough(fd)) waitForTheDisk();
  return real(fd, parts, count);
}

}  // extern "C"
