/*
 * Plays the host's side of a plugin session. A child process is spawned with a rebuilt
 * environment, and two threads pump its output into buffers guarded by one mutex and condition
 * variable, on which the waiting methods block. The driver reads the handshake line from that
 * output, takes the address and server certificate from it, and opens a gRPC channel with them.
 * The remaining functions turn schemas into types and values into their wire form, reporting
 * errors as text, where empty means success.
 */
#include "tests/support/protocol_driver.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <nlohmann/json.hpp>

#include "internal/tfplugin/codec.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace testsupport {
namespace {

// PLUGIN_ is matched as a prefix, so every variable beginning with it goes. The other two include
// the equals sign, so only those exact names match and a longer name that starts the same way
// stays.
bool IsHostVariable(const std::string& entry) {
  return entry.rfind("PLUGIN_", 0) == 0 || entry.rfind("TF_PLUGIN_MAGIC_COOKIE=", 0) == 0 ||
         entry.rfind("TF_REATTACH_PROVIDERS=", 0) == 0;
}

// Accepts base64 with or without its trailing padding. "TQ" becomes "TQ==", two padding signs are
// counted, EVP_DecodeBlock reports 3 bytes for the block of 4, and 3 - 2 leaves the single byte
// "M". Invalid input gives the empty text, which is also the result for empty input, so a caller
// has to tell the two apart itself.
std::string Base64Decode(std::string text) {
  while (text.size() % 4 != 0) text += '=';
  size_t padding = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) < padding) return "";
  // EVP_DecodeBlock counts the zero bytes that padding stands for as output, so they are cut off
  // here.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// Gives a null pointer when the bytes are not a certificate. d2i_X509 moves the pointer it is
// given past what it read, hence the local variable.
std::unique_ptr<X509, decltype(&X509_free)> ParseDer(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return {d2i_X509(nullptr, &p, static_cast<long>(der.size())), &X509_free};
}

// Reads the JSON form of a type: a primitive is a string, a compound type is an array of its kind
// and its content. For ["list",["object",{"id":"string"}]] the calls nest three deep and return a
// list of objects with one string attribute. Kinds other than list and object, and arrays that do
// not have exactly two elements, come back as an error with a default type.
std::pair<tfplugin::Type, std::string> TypeOfJson(const nlohmann::json& j) {
  using tfplugin::Type;
  if (j.is_string()) {
    const std::string name = j.get<std::string>();
    if (name == "string") return {Type::String(), ""};
    if (name == "number") return {Type::Number(), ""};
    if (name == "bool") return {Type::Bool(), ""};
    return {Type(), "unsupported primitive type " + name};
  }
  if (j.is_array() && j.size() == 2 && j[0].is_string()) {
    if (j[0] == "list") {
      auto [element, err] = TypeOfJson(j[1]);
      return {err.empty() ? Type::List(element) : Type(), err};
    }
    if (j[0] == "object" && j[1].is_object()) {
      std::vector<std::pair<std::string, Type>> attrs;
      for (const auto& [name, t] : j[1].items()) {
        auto [type, err] = TypeOfJson(t);
        // The first bad attribute ends the walk, so a partly built object type is not returned.
        if (!err.empty()) return {Type(), err};
        attrs.emplace_back(name, type);
      }
      return {Type::Object(std::move(attrs)), ""};
    }
  }
  return {Type(), "unsupported type " + j.dump()};
}

// Builds one object type from a list of attributes. An attribute describes itself either by a
// nested type, handled by recursion, or by a JSON type text, handled by TypeOfJson.
std::pair<tfplugin::Type, std::string> TypeOfAttributes(
    const google::protobuf::RepeatedPtrField<tfplugin6::Schema::Attribute>& attributes) {
  using tfplugin::Type;
  std::vector<std::pair<std::string, Type>> attrs;
  for (const auto& a : attributes) {
    if (a.has_nested_type()) {
      auto [object, err] = TypeOfAttributes(a.nested_type().attributes());
      if (!err.empty()) return {Type(), err};
      // SINGLE nesting is the object itself and LIST a list of it. Other nestings are refused
      // rather than approximated, since values decoded with a wrong type would mislead the tests.
      switch (a.nested_type().nesting()) {
        case tfplugin6::Schema::Object::SINGLE:
          attrs.emplace_back(a.name(), object);
          break;
        case tfplugin6::Schema::Object::LIST:
          attrs.emplace_back(a.name(), Type::List(object));
          break;
        default:
          return {Type(), "unsupported nesting of " + a.name()};
      }
      continue;
    }
    // With exceptions turned off, a parse error gives a discarded value instead of throwing.
    nlohmann::json j = nlohmann::json::parse(a.type(), nullptr, false);
    if (j.is_discarded()) return {Type(), "attribute " + a.name() + " has a type that is not JSON"};
    auto [type, err] = TypeOfJson(j);
    if (!err.empty()) return {Type(), a.name() + ": " + err};
    attrs.emplace_back(a.name(), type);
  }
  return {Type::Object(std::move(attrs)), ""};
}

}  // namespace

// ---- PluginProcess ----

std::unique_ptr<PluginProcess> PluginProcess::Start(const std::string& binary, const std::vector<std::string>& args,
                                                    const std::vector<std::pair<std::string, std::string>>& env,
                                                    std::string* error, std::function<void(pid_t)> on_first_line) {
  std::vector<std::string> env_entries;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    bool overridden = false;
    // The equals sign is part of the comparison, so that overriding HOME does not also drop
    // HOMEPATH.
    for (const auto& [key, value] : env) overridden = overridden || entry.rfind(key + "=", 0) == 0;
    if (!overridden && !IsHostVariable(entry)) env_entries.push_back(entry);
  }
  // A later entry for the same variable wins.
  for (size_t i = 0; i < env.size(); ++i) {
    bool superseded = false;
    for (size_t j = i + 1; j < env.size(); ++j) superseded = superseded || env[j].first == env[i].first;
    if (!superseded) env_entries.push_back(env[i].first + "=" + env[i].second);
  }
  // These arrays point into the strings of env_entries and argv_strings, which must neither change
  // nor go away until posix_spawn has returned. Both arrays end with a null pointer, as exec
  // requires.
  std::vector<char*> envp;
  for (auto& e : env_entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{binary};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the pipe ends out of other programs this process starts. One that
  // inherited a write end would hold it open, and the pump would not see the end of the output.
  // The dup2 actions below give the child descriptors 1 and 2 without that flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    if (error) *error = "cannot make a pipe";
    return nullptr;
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    if (error) *error = "cannot make a pipe";
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = -1;
  // Taken before the spawn, so that the time until the first line includes the cost of starting
  // the process.
  const auto started_at = std::chrono::steady_clock::now();
  int rc = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The write ends are closed in this process next, whether the spawn worked or not: a read on the
  // pipe reports end of file only when no write end is left open.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // posix_spawn returns the error number itself instead of setting errno.
    if (error) *error = "cannot start " + binary + ": " + std::strerror(rc);
    return nullptr;
  }
  std::unique_ptr<PluginProcess> p(new PluginProcess());
  p->pid_ = pid;
  p->started_at_ = started_at;
  p->on_first_line_ = std::move(on_first_line);
  // The threads start last because Pump uses pid_ and on_first_line_ without waiting for them to
  // be set. They hold a raw pointer to the object, which stays valid because the destructor joins
  // them.
  p->out_thread_ = std::thread([raw = p.get(), fd = out_pipe[0]] { raw->Pump(fd, raw->out_); });
  p->err_thread_ = std::thread([raw = p.get(), fd = err_pipe[0]] { raw->Pump(fd, raw->err_); });
  return p;
}

// A zero timeout makes WaitExit check once. A process that still runs is killed and then reaped,
// so that no zombie is left, and only then are the threads joined: the end of the process is what
// lets their reads finish.
PluginProcess::~PluginProcess() {
  if (!WaitExit(std::chrono::milliseconds(0)).has_value()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_thread_.joinable()) out_thread_.join();
  if (err_thread_.joinable()) err_thread_.join();
}

// Runs on its own thread for each stream, until end of file or a read error. The read happens
// without the lock, so a silent process does not block the methods that look at the buffers.
void PluginProcess::Pump(int fd, Stream& stream) {
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> lock(mu_);
    if (n <= 0) {
      // The waiting methods test this flag, so it is set under the lock and announced. Without it
      // a reader would sleep through its whole timeout after the process has closed its output.
      stream.closed = true;
      cv_.notify_all();
      break;
    }
    // Compared with the state after the append, this finds the one chunk that completes the first
    // line. If "1|6|" arrives and then "unix\n", only the second chunk triggers the branch below.
    const bool had_line = stream.data.find('\n') != std::string::npos;
    stream.data.append(buf, static_cast<size_t>(n));
    if (&stream == &out_ && !had_line && stream.data.find('\n') != std::string::npos) {
      first_line_at_ = std::chrono::steady_clock::now();
      // Called with mu_ held, so the callback must not call a method of this object that locks
      // mu_, such as Stdout() or first_line_at(). It should also be quick, as the other pump waits
      // meanwhile.
      if (on_first_line_) on_first_line_(pid_);
    }
    cv_.notify_all();
  }
  ::close(fd);
}

// Lines are handed out by moving `consumed` forward, while `data` keeps everything for Stdout().
// With "a\nb\n" the first call returns "a" and sets consumed to 2, the second returns "b" and sets
// it to 4.
std::optional<std::string> PluginProcess::ReadStdoutLine(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  auto has_line = [this] { return out_.data.find('\n', out_.consumed) != std::string::npos || out_.closed; };
  if (!cv_.wait_for(lock, timeout, has_line)) return std::nullopt;
  size_t nl = out_.data.find('\n', out_.consumed);
  // Reached when the output closed without another newline. An unfinished last line is not
  // returned here, but Stdout() still shows it.
  if (nl == std::string::npos) return std::nullopt;
  std::string line = out_.data.substr(out_.consumed, nl - out_.consumed);
  out_.consumed = nl + 1;
  return line;
}

std::chrono::steady_clock::time_point PluginProcess::first_line_at() {
  std::lock_guard<std::mutex> lock(mu_);
  return first_line_at_;
}

std::string PluginProcess::Stdout() {
  std::lock_guard<std::mutex> lock(mu_);
  return out_.data;
}

std::string PluginProcess::Stderr() {
  std::lock_guard<std::mutex> lock(mu_);
  return err_.data;
}

// Counts matches that do not overlap, from the start of the buffer at each wake-up, so text that
// arrived before the call counts too. `text` must not be empty, since the search advances by its
// length. A closed stream does not end the wait early.
bool PluginProcess::WaitForStderr(const std::string& text, std::chrono::milliseconds timeout, int occurrences) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] {
    int found = 0;
    for (size_t at = err_.data.find(text); at != std::string::npos; at = err_.data.find(text, at + text.size())) {
      ++found;
    }
    return found >= occurrences;
  });
}

bool PluginProcess::WaitOutputClosed(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return out_.closed && err_.closed; });
}

// Polls without blocking until the deadline, looking at least once even with a zero timeout.
// exit_status_ is not guarded by mu_, so this method and Signal() belong on one thread.
std::optional<int> PluginProcess::WaitExit(std::chrono::milliseconds timeout) {
  // A process can be reaped only once, so later calls are answered from the stored status.
  if (exit_status_.has_value()) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A process ended by a signal is reported as a shell does: SIGKILL, number 9, gives 137.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // The process is gone, but the pumps may not have read its last output
      // yet: callers look at that output next. Bounded, in case a child of the
      // process still holds the pipes.
      const auto left = deadline - std::chrono::steady_clock::now();
      std::unique_lock<std::mutex> lock(mu_);
      // The wait for the output gets what is left of the timeout but no less than one second, so a
      // process found dead at the deadline still has its last output collected.
      cv_.wait_for(lock, std::max<std::chrono::steady_clock::duration>(left, std::chrono::seconds(1)),
                   [this] { return out_.closed && err_.closed; });
      return exit_status_;
    }
    if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void PluginProcess::Signal(int sig) {
  // Once the process is reaped, the system may give its number to another one, which must not
  // receive the signal.
  if (!exit_status_.has_value()) ::kill(pid_, sig);
}

// ---- handshake and connection ----

std::string ParseHandshake(const std::string& line, Handshake& out) {
  // Splits at every bar and keeps empty fields. "1|6|unix|/tmp/p.sock|grpc|" gives six fields, the
  // last one empty, which means no certificate. Without the final bar there would be five, and the
  // line would be refused.
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t bar = line.find('|', start);
    fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (fields.size() != 6) return "the handshake line has " + std::to_string(fields.size()) + " fields: " + line;
  // stoi throws both for text that is not a number and for a number out of range, and both end in
  // the same message.
  try {
    out.core_version = std::stoi(fields[0]);
    out.protocol_version = std::stoi(fields[1]);
  } catch (const std::exception&) {
    return "the handshake line has no version numbers: " + line;
  }
  out.network = fields[2];
  out.address = fields[3];
  out.protocol = fields[4];
  out.cert_base64 = fields[5];
  out.cert_der = out.cert_base64.empty() ? "" : Base64Decode(out.cert_base64);
  // Base64Decode gives empty text for bad input, so only a field that was not empty to begin with
  // counts as an error.
  if (!out.cert_base64.empty() && out.cert_der.empty()) return "the handshake certificate is not base64";
  return "";
}

// Bytes that are not a certificate give false. X509_check_host returns 1 for a match and zero or a
// negative number otherwise, hence the exact comparison.
bool CertificateNamesLocalhost(const std::string& der) {
  auto cert = ParseDer(der);
  return cert && X509_check_host(cert.get(), "localhost", 0, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

std::string DerToPem(const std::string& der) {
  auto cert = ParseDer(der);
  if (!cert) return "";
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1) return "";
  char* data = nullptr;
  // The memory still belongs to the BIO, so it is copied into the returned string before the BIO
  // is freed.
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

std::unique_ptr<ProtocolDriver> ProtocolDriver::Start(const std::string& binary, const DriverOptions& options,
                                                      std::string* error) {
  std::unique_ptr<ProtocolDriver> d(new ProtocolDriver());
  // Adds what the plugin has written to standard error so far, if it was started at all. Returning
  // null also destroys the driver, and with it the process.
  auto fail = [&](const std::string& why) -> std::unique_ptr<ProtocolDriver> {
    if (error) *error = why + (d->process_ ? "\nplugin stderr:\n" + d->process_->Stderr() : "");
    return nullptr;
  };
  std::vector<std::pair<std::string, std::string>> env = {
      {"TF_PLUGIN_MAGIC_COOKIE", "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2"},
      {"PLUGIN_PROTOCOL_VERSIONS", options.protocol_versions},
      {"PLUGIN_MIN_PORT", "10000"},
      {"PLUGIN_MAX_PORT", "25000"},
  };
  // An empty TMPDIR counts as unset.
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
    env.emplace_back("PLUGIN_UNIX_SOCKET_DIR", tmp);
  } else {
    env.emplace_back("PLUGIN_UNIX_SOCKET_DIR", "/tmp");
  }
  if (options.tls) {
    // The certificate is settled before the spawn, because its PEM text travels to the plugin in
    // the environment. The driver keeps its own copy, so the one in the options need not outlive
    // this call.
    if (options.client_certificate != nullptr) {
      d->client_cert_ = *options.client_certificate;
    } else if (std::string err =
                   tfplugin::internal::GenerateCertificate(tfplugin::internal::Curve::kP521, d->client_cert_);
               !err.empty()) {
      return fail("cannot make the client certificate: " + err);
    }
    env.emplace_back("PLUGIN_CLIENT_CERT", d->client_cert_.cert_pem);
  }
  // Added last, so that a test can replace any variable set above: PluginProcess::Start lets the
  // later entry win.
  for (const auto& kv : options.env) env.push_back(kv);

  std::string spawn_error;
  d->process_ = PluginProcess::Start(binary, options.args, env, &spawn_error, options.on_first_line);
  if (!d->process_) return fail(spawn_error);
  auto line = d->process_->ReadStdoutLine(options.start_timeout);
  if (!line.has_value()) return fail("no handshake line within the start timeout");
  if (std::string err = ParseHandshake(*line, d->handshake_); !err.empty()) return fail(err);
  if (options.tls) {
    // Checked before connecting, because Connect makes gRPC expect the name localhost whatever the
    // address is.
    if (!CertificateNamesLocalhost(d->handshake_.cert_der))
      return fail("the plugin's certificate is not for localhost");
    d->server_cert_pem_ = DerToPem(d->handshake_.cert_der);
  }
  d->channel_ = d->Connect(options.tls ? &d->client_cert_ : nullptr);
  // gRPC connects lazily. Waiting here makes a refused connection or a failed TLS handshake show
  // up as a start error and not in the first test call.
  if (!d->channel_->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(10))) {
    return fail("cannot connect to the plugin at " + d->handshake_.address);
  }
  d->provider_ = tfplugin6::Provider::NewStub(d->channel_);
  d->controller_ = plugin::GRPCController::NewStub(d->channel_);
  return d;
}

// Uses only what the handshake left in the driver, so a test can open more channels at any time
// after Start, with another certificate or none.
std::shared_ptr<grpc::Channel> ProtocolDriver::Connect(const tfplugin::internal::Certificate* client) const {
  const std::string target = handshake_.network == "unix" ? "unix:" + handshake_.address : handshake_.address;
  grpc::ChannelArguments args;
  // Every channel its own connection, so a refused one never reuses a good one.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  // The host takes answers of any size a message can have (a long list's state
  // is several MiB), not gRPC's default 4 MiB.
  args.SetMaxReceiveMessageSize(std::numeric_limits<int>::max());
  // The certificate text is filled only with TLS on, so its absence selects a plain connection.
  if (server_cert_pem_.empty()) {
    return grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
  }
  grpc::SslCredentialsOptions ssl;
  // The plugin's own certificate is the only root, so a server presenting one that does not lead
  // to it is refused.
  ssl.pem_root_certs = server_cert_pem_;
  if (client != nullptr) {
    ssl.pem_private_key = client->key_pem;
    ssl.pem_cert_chain = client->cert_pem;
  }
  // The address is a socket path or an IP address, while the certificate is for localhost: without
  // the override the name check would fail.
  args.SetSslTargetNameOverride("localhost");
  return grpc::CreateCustomChannel(target, grpc::SslCredentials(ssl), args);
}

bool ProtocolDriver::Shutdown() {
  auto ctx = CallContextWithDeadline();
  plugin::Empty req;
  plugin::Empty resp;
  return controller_->Shutdown(ctx.get(), req, &resp).ok();
}

// The caller must keep the context until its call is finished, and needs a new one for each call.
// The deadline is a point in time, so the timeout runs from here and not from the start of the
// call.
std::unique_ptr<grpc::ClientContext> CallContextWithDeadline(std::chrono::milliseconds timeout) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  ctx->set_deadline(std::chrono::system_clock::now() + timeout);
  return ctx;
}

// ---- values ----

tfplugin6::DynamicValue ToDynamic(const tfplugin::Value& value) {
  tfplugin6::DynamicValue dv;
  dv.set_msgpack(tfplugin::EncodeMsgpack(value));
  return dv;
}

// MessagePack is taken first when both forms are filled. Neither form carries all of the type
// information, so the caller passes the type to decode with. An answer with neither is an error,
// which is different from an encoded null.
std::pair<tfplugin::Value, std::string> FromDynamic(const tfplugin6::DynamicValue& dv, const tfplugin::Type& type) {
  if (!dv.msgpack().empty()) return tfplugin::DecodeMsgpack(dv.msgpack(), type);
  if (!dv.json().empty()) return tfplugin::DecodeJsonValue(dv.json(), type);
  return {tfplugin::Value(), "the dynamic value is empty"};
}

std::pair<tfplugin::Type, std::string> TypeOfSchema(const tfplugin6::Schema& schema) {
  // The resulting type lists attributes only, so a schema with blocks would lose part of its
  // values without this refusal.
  if (schema.block().block_types_size() != 0) return {tfplugin::Type(), "nested blocks are not supported"};
  return TypeOfAttributes(schema.block().attributes());
}

// Identity attributes have a JSON type text but no nested form, so this loop goes straight to
// TypeOfJson.
std::pair<tfplugin::Type, std::string> TypeOfIdentitySchema(const tfplugin6::ResourceIdentitySchema& schema) {
  std::vector<std::pair<std::string, tfplugin::Type>> attrs;
  for (const auto& a : schema.identity_attributes()) {
    nlohmann::json j = nlohmann::json::parse(a.type(), nullptr, false);
    if (j.is_discarded()) return {tfplugin::Type(), "identity attribute " + a.name() + " has a type that is not JSON"};
    auto [type, err] = TypeOfJson(j);
    if (!err.empty()) return {tfplugin::Type(), a.name() + ": " + err};
    attrs.emplace_back(a.name(), type);
  }
  return {tfplugin::Type::Object(std::move(attrs)), ""};
}

}  // namespace testsupport
