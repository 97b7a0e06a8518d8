// Linked as the release binary is (against the older C library, with
// libstdc++ and libgcc static): uses each newer C library function that
// cmake/self_contained/older_glibc_symbols.cpp brings, the way the static
// libraries do. Prints "ok" and exits 0 when all of them work.
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

struct Counted {
  static int alive;
  Counted() { ++alive; }
  ~Counted() { --alive; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};
int Counted::alive = 0;

[[gnu::noinline]] void Throw(int depth) {
  Counted on_this_frame;
  if (depth == 0) throw std::runtime_error("from the innermost frame");
  Throw(depth - 1);
}

}  // namespace

int main() {
  // The unwinder finds each frame's exception tables through _dl_find_object.
  std::string caught;
  try {
    Throw(5);
  } catch (const std::runtime_error& e) {
    caught = e.what();
  }
  if (caught != "from the innermost frame" || Counted::alive != 0) {
    std::fprintf(stderr, "the exception was not caught with every frame unwound\n");
    return 1;
  }

  // libstdc++'s random device by arc4random.
  std::random_device device("arc4random");
  unsigned all_or = 0;
  unsigned all_and = ~0u;
  for (int i = 0; i < 256; ++i) {
    const unsigned v = device();
    all_or |= v;
    all_and &= v;
  }
  if (all_or != ~0u || all_and != 0u) {
    std::fprintf(stderr, "arc4random gave the same bit every time\n");
    return 1;
  }

  // Reference counts shared between threads (__libc_single_threaded).
  auto shared = std::make_shared<int>(7);
  std::thread copies([shared] {
    for (int i = 0; i < 2000000; ++i) {
      std::shared_ptr<int> copy = shared;
    }
  });
  for (int i = 0; i < 2000000; ++i) {
    std::shared_ptr<int> copy = shared;
  }
  copies.join();
  if (shared.use_count() != 1) {
    std::fprintf(stderr, "the reference count is %ld, not 1\n", shared.use_count());
    return 1;
  }
  std::puts("ok");
  return 0;
}
