// Linked only into the self-contained binary, with
// --wrap=gpr_cpu_num_cores,--wrap=gpr_cpu_current_cpu.
//
// gRPC sizes its thread pools by the machine's core count (an event-engine
// pool of one thread per core, started at once, and the executors' limits),
// with no setting to say otherwise. A plugin serves one host connection and
// a handful of calls at a time: two cores' worth of threads are plenty, and
// each thread more costs start-up time and memory on every start. The
// current core is folded into the same range, as gRPC indexes per-core data
// by it.
#include <algorithm>

extern "C" {
unsigned __real_gpr_cpu_num_cores(void);
unsigned __real_gpr_cpu_current_cpu(void);
unsigned __wrap_gpr_cpu_num_cores(void);
unsigned __wrap_gpr_cpu_current_cpu(void);
}

namespace {
constexpr unsigned kCores = 2;
}

unsigned __wrap_gpr_cpu_num_cores(void) { return std::clamp(__real_gpr_cpu_num_cores(), 1u, kCores); }

unsigned __wrap_gpr_cpu_current_cpu(void) { return __real_gpr_cpu_current_cpu() % __wrap_gpr_cpu_num_cores(); }
