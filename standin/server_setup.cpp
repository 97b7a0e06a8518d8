#include "standin/server_setup.h"

#include <sys/socket.h>

#include "standin/worker_pool.h"

namespace standin {

void SetUpServer(httplib::Server& server) {
  server.new_task_queue = [] { return new WorkerPool(kMaxWorkers); };
  // Without it every answer on a kept-alive connection waits out the client's
  // delayed acknowledgement (about 40 ms): status line and body go out in two writes.
  server.set_tcp_nodelay(true);
  // A client reuses its connection for as long as it keeps it: no reconnect every few requests.
  server.set_keep_alive_max_count(1000);
  // cpp-httplib's default also sets SO_REUSEPORT, with which a second
  // process binds the same port and the kernel splits the connections
  // between the two. SO_REUSEADDR alone still lets a restarted stand-in
  // bind while its old connections linger.
  server.set_socket_options([](int fd) {
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

}  // namespace standin
