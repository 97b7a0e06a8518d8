/*
 * Finds the loaded object that holds an address, and draws 32 random bits, with calls that older C
 * libraries already have. FindObject passes a Search through dl_iterate_phdr to Visit, which runs
 * for one object after another until one covers the address; the link map is added afterwards.
 * Random32 asks getrandom, turns to ReadUrandom where the kernel lacks that call, and aborts
 * through NoEntropy when no bytes can be had. Nothing is kept between calls.
 */
#include "older_glibc.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// The unwinder asks for the exception tables of the code it unwinds through;
// only those two architectures' layouts of the result are known here.
#if DLFO_STRUCT_HAS_EH_DBASE || DLFO_STRUCT_HAS_EH_COUNT
#error "this platform's struct dl_find_object has fields FindObject does not fill"
#endif

namespace zoderavi_older_glibc {
namespace {

// dl_iterate_phdr passes its callback a single pointer, so this carries the question in and the
// answer out. `result` belongs to the caller and is written only on a match.
struct Search {
  ElfW(Addr) address;
  ElfW(Addr) page_size;
  dl_find_object* result;
  bool found;
};

// The loader's own bounds of an object: from the page of its first loadable
// segment to the end of its last one, gaps between segments included.
int Visit(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  ElfW(Addr) start = 0;
  ElfW(Addr) end = 0;
  bool any = false;
  void* eh_frame = nullptr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD) {
      // With 4096-byte pages, a segment at 0x3d10 of size 0x500 gives from 0x3000 and to 0x4210:
      // only the start is rounded.
      const ElfW(Addr) from = segment.p_vaddr & ~(search->page_size - 1);
      const ElfW(Addr) to = segment.p_vaddr + segment.p_memsz;
      // Without `any`, the initial zero would win each comparison for the lowest start.
      start = any && start < from ? start : from;
      end = any && end > to ? end : to;
      any = true;
    } else if (segment.p_type == PT_GNU_EH_FRAME) {
      eh_frame = reinterpret_cast<void*>(info->dlpi_addr + segment.p_vaddr);
    }
  }
  if (!any) return 0;
  start += info->dlpi_addr;
  end += info->dlpi_addr;
  // The end is exclusive. Returning 0 moves on to the next object, 1 ends the walk.
  if (search->address < start || search->address >= end) return 0;
  dl_find_object& result = *search->result;
  result.dlfo_flags = 0;
  result.dlfo_map_start = reinterpret_cast<void*>(start);
  result.dlfo_map_end = reinterpret_cast<void*>(end);
  result.dlfo_eh_frame = eh_frame;
  result.dlfo_link_map = nullptr;
  search->found = true;
  return 1;
}

[[noreturn]] void NoEntropy() {
  static constexpr char kMessage[] = "Fatal error: cannot get entropy for arc4random\n";
  (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  std::abort();
}

// Kernels before 3.17 have no getrandom.
bool ReadUrandom(unsigned char* to, std::size_t size) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, to + got, size - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return got == size;
}

}  // namespace

int FindObject(void* address, dl_find_object* result) noexcept {
  Search search{reinterpret_cast<ElfW(Addr)>(address), static_cast<ElfW(Addr)>(::getauxval(AT_PAGESZ)), result, false};
  // A page size of zero would turn the mask in Visit into zero, and so each segment's start too.
  if (search.page_size == 0) search.page_size = static_cast<ElfW(Addr)>(::sysconf(_SC_PAGESIZE));
  ::dl_iterate_phdr(Visit, &search);
  if (!search.found) return -1;
  Dl_info info;
  link_map* map = nullptr;
  // dladdr1 reports success as nonzero. If it fails, the link map stays null and the lookup still
  // counts.
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0) result->dlfo_link_map = map;
  return 0;
}

std::uint32_t Random32() noexcept {
  const int saved_errno = errno;
  std::uint32_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    const ssize_t n = ::getrandom(bytes + got, sizeof value - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == ENOSYS && ReadUrandom(bytes + got, sizeof value - got)) {
      // ReadUrandom returns true only after filling all the bytes still wanted.
      got = sizeof value;
    } else {
      NoEntropy();
    }
  }
  errno = saved_errno;
  return value;
}

}  // namespace zoderavi_older_glibc
