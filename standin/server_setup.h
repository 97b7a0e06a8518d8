// How the stand-in's HTTP server runs, apart from what it serves: enough
// workers for every connection a client keeps open, and a port of its own.
#pragma once

#include <cstddef>

#include <httplib.h>

namespace standin {

// The most connections served at once; more wait for a worker.
inline constexpr std::size_t kMaxWorkers = 1024;

// Sets up `server`: workers that grow with the connections (cpp-httplib
// holds a worker for every connection as long as it is kept alive, so a
// fixed pool the size of the machine stops answering new connections once
// that many idle ones are open), answers without the delayed-acknowledgement
// wait, many requests per connection, and a listening socket that no other
// process can share (a second stand-in on a taken port fails to start instead
// of getting half of the connections).
void SetUpServer(httplib::Server& server);

}  // namespace standin
