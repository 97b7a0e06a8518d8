// Records what the plugin answers to a fixed set of host calls: every RPC,
// every object type, successes and failures, against a scripted service. Each
// line is the call's name and its answer's bytes (protobuf, deterministic
// order, the service's address written as "http://service"), followed by the
// requests the service received during the call. Two builds that record the
// same file answer the host and the service alike byte for byte:
//
//   wire_record build/release/terraform-provider-zoderavi before.txt
//   (change, rebuild)
//   wire_record build/release/terraform-provider-zoderavi after.txt && cmp before.txt after.txt
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>

#include "tests/support/provider_harness.h"

namespace testsupport {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using tfplugin::Value;
using tfplugin6::Provider;

// Run starts the plugin and a scripted service, wraps both in a Recorder and makes a fixed series
// of calls. It goes from provider-wide calls through the unconfigured and configured provider to
// the resources, data sources, ephemeral resource and lists built from the Kinds table. Later
// requests are made from earlier answers: a planned state goes into the apply, and the created
// state into the read, update and destroy. The order of calls is therefore part of the recording,
// and moving one changes the output file.
constexpr char kOrg[] = "0f0e0d0c-0b0a-4909-8807-060504030201";

// Replaces `from` by `to` in every string field, nested messages and map
// entries included (bytes fields, the values, are left alone).
void Normalise(Message& m, const std::string& from, const std::string& to) {
  // Reflection lets one function handle every message type, so a new RPC needs no code here.
  const auto* reflection = m.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // ListFields returns the fields that are set, and the list is taken before anything changes, so
  // the edits below do not disturb the loop.
  reflection->ListFields(m, &fields);
  auto replaced = [&](std::string s) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again: "a" by "aa" turns "ba" into "baa" and stops. `from` must not be
    // empty, since an empty string matches at every position and the loop would not end.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
      s.replace(at, from.size(), to);
    }
    return s;
  };
  for (const FieldDescriptor* f : fields) {
    // The test is on the declared type. Both string and bytes fields are std::string in C++, and a
    // change inside encoded bytes would break their length prefixes.
    if (f->type() == FieldDescriptor::TYPE_STRING) {
      if (f->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(m, f); ++i) {
          reflection->SetRepeatedString(&m, f, i, replaced(reflection->GetRepeatedString(m, f, i)));
        }
      } else {
        reflection->SetString(&m, f, replaced(reflection->GetString(m, f)));
      }
    } else if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
      // Reflection presents a map field as repeated entry messages, which is how the recursion
      // reaches map keys and values.
      if (f->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(m, f); ++i) {
          Normalise(*reflection->MutableRepeatedMessage(&m, f, i), from, to);
        }
      } else {
        Normalise(*reflection->MutableMessage(&m, f), from, to);
      }
    }
  }
}

// Protobuf does not fix the order of map entries when it serialises, so two equal answers could
// otherwise give different bytes and a false difference between recordings.
std::string Deterministic(const Message& m) {
  std::string out;
  {
    // The inner block matters: the coded stream hands back its unused buffer space when it is
    // destroyed, and `out` has its final length only after that. Returning from inside the block
    // could leave surplus bytes.
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    // Has to be set before the message is written, as it affects just what follows.
    coded.SetSerializationDeterministic(true);
    m.SerializeToCodedStream(&coded);
  }
  return out;
}

// Hex keeps tabs, line breaks and zero bytes out of a line-based record, so one answer stays on
// one line.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The loop variable must be unsigned. With a signed char, the byte 0xE9 would be negative and
  // give a negative index; here it splits into 14 and 9 and gives "e9".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Ties each call to the answers it may use and the requests it causes. It holds references, so the
// harness, the service and the output stream must outlive it.
class Recorder {
 public:
  // The base address is copied once and later used as the text to replace, so the service must
  // keep its address for the life of the recorder.
  Recorder(ProviderHarness& h, RecordingServer& service, std::ostream& out)
      : h_(h), service_(service), out_(out), base_(service.BaseUrl()) {}

  // Sends one call with the answers the service gives meanwhile; records the
  // answer and what the service received. Returns the answer.
  template <class Req, class Resp>
  Resp Call(const std::string& name, grpc::Status (Provider::Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*),
            const Req& req, std::vector<ScriptedResponse> answers = {}) {
    // The answers have to be in the queue before the call starts, because the plugin asks the
    // service while the call is running.
    for (auto& a : answers) service_.Enqueue(std::move(a));
    // The service keeps its requests from the start of the run; this count marks where the ones
    // belonging to this call begin.
    const std::size_t before = service_.RequestCount();
    Resp resp;
    auto ctx = CallContextWithDeadline();
    // The RPC comes in as a pointer to a stub method, so all unary calls share this path and are
    // recorded in the same form.
    const grpc::Status status = (h_.driver().provider().*rpc)(ctx.get(), req, &resp);
    // The copy is normalised for the record while the untouched answer is returned. Callers build
    // their next request from it, and that must contain exactly what the plugin sent.
    Resp shown = resp;
    Normalise(shown, base_, "http://service");
    // A call that fails at the gRPC level has no usable answer, so its status message is recorded
    // instead of bytes.
    out_ << name << "\t" << (status.ok() ? Hex(Deterministic(shown)) : "status " + status.error_message()) << "\n";
    WriteRequests(before);
    return resp;
  }

 private:
  // Writes the requests that arrived since `before`, and first empties the queue so that the next
  // call starts with its own answers. The number of unused answers is recorded too, which reveals
  // a call that stopped asking the service.
  void WriteRequests(std::size_t before) {
    // An answer a call did not ask for must not go to the next one.
    if (const std::size_t unused = service_.DropQueued()) out_ << "  (" << unused << " answers unused)\n";
    const auto requests = service_.Requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      const RecordedRequest& r = requests[i];
      // The body is written in hex for the same reason as the answers: it may hold line breaks,
      // and the comparison must be byte for byte.
      out_ << "  > " << r.method << " " << r.target << " " << Hex(r.body) << "\n";
      for (const auto& [header, value] : r.headers) {
        // The Host header carries the test server's own address, which says nothing about the
        // plugin and could differ between runs. The other headers are written as received.
        out_ << "    " << header << ": " << (header == "Host" ? std::string("service") : value) << "\n";
      }
    }
  }

 public:
  // A call whose answer is a stream: each event is recorded as one answer.
  void Stream(const std::string& name, const tfplugin6::ListResource::Request& req,
              std::vector<ScriptedResponse> answers = {}) {
    for (auto& a : answers) service_.Enqueue(std::move(a));
    const std::size_t before = service_.RequestCount();
    // The context must live until Finish has returned, so it is held here rather than passed as a
    // temporary.
    auto ctx = CallContextWithDeadline();
    auto reader = h_.driver().provider().ListResource(ctx.get(), req);
    tfplugin6::ListResource::Event event;
    int n = 0;
    // Read returns false at the end of the stream, whether it ended well or not; Finish then tells
    // which. The event can be normalised in place because nobody uses it afterwards.
    while (reader->Read(&event)) {
      Normalise(event, base_, "http://service");
      out_ << name << " #" << n++ << "\t" << Hex(Deterministic(event)) << "\n";
    }
    const grpc::Status status = reader->Finish();
    // The closing line is written even when no event came, so an empty stream and a failed one
    // look different in the record.
    out_ << name << " end\t" << (status.ok() ? std::string("ok") : "status " + status.error_message()) << "\n";
    WriteRequests(before);
  }

  ProviderHarness& h() { return h_; }
  const std::string& base() const { return base_; }

 private:
  ProviderHarness& h_;
  RecordingServer& service_;
  std::ostream& out_;
  std::string base_;
};

// A null still needs its type for the encoding. Null prior states stand for a create, and null
// planned states for a destroy.
tfplugin6::DynamicValue Null(const tfplugin::Type& type) { return ToDynamic(Value::Null(type)); }

// One managed type with its records as the service answers them.
struct Kind {
  // Kinds fills this struct by position, so reordering or inserting a member means changing every
  // entry there; several neighbours have the same type, and the compiler would not notice a swap.
  std::string type;     // "zoderavi_server"
  std::string path;     // "/servers"
  std::string id;       // the record's id
  std::string record;   // the answer to create and read
  std::string updated;  // the answer to update
  std::map<std::string, Value> config;
  std::map<std::string, Value> changed;    // the configuration of the update
  std::map<std::string, Value> invalid;    // refused by validation
  std::string saved_json;                  // a stored state to upgrade
  // Left empty for the kinds whose replacement is not planned; RecordResource then omits that
  // call.
  std::map<std::string, Value> replacing;  // planned from the refreshed state: replaces it (none: not planned)
};

// The order of the entries is relied on elsewhere: DataKinds reads them by index, Run pairs the
// two lists position by position, and the ephemeral calls take entry 1 as the ssh key.
std::vector<Kind> Kinds() {
  const std::string sid = "11111111-2222-4333-8444-555555555555";
  const std::string key = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
  const std::string org = kOrg;
  // Every record includes these stamps. RecordResource searches for the first one to build its
  // Latin-1 answer, and a record without it would make that replacement throw.
  const std::string stamps = R"("created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-02T00:00:00Z")";
  std::vector<Kind> kinds;
  // The configured role " AGENT " differs from the "agent" in the answer by case and spaces, so
  // the recording captures how the two are reconciled. The note "<&>" has characters that some
  // JSON writers escape. The invalid configuration breaks two attributes at once.
  kinds.push_back(
      {"zoderavi_server",
       "/servers",
       sid,
       R"({"id":")" + sid + R"(","organization_id":")" + org + R"(",)" + stamps +
           R"(,"hostname":"web-1","private_ip_address":"10.0.0.1","role":"agent","ssh_key_id":")" + key +
           R"(","ssh_user":"ubuntu","status":"pending","note":"<&>"})",
       R"({"id":")" + sid + R"(","organization_id":")" + org + R"(",)" + stamps +
           R"(,"hostname":"web-2","private_ip_address":"10.0.0.1","public_ip_address":"1.2.3.4","role":"bastion","ssh_key_id":")" +
           key + R"(","ssh_user":"ubuntu","status":"ready"})",
       {{"hostname", Str("web-1")},
        {"private_ip_address", Str("10.0.0.1")},
        {"role", Str(" AGENT ")},
        {"ssh_key_id", Str(key)},
        {"ssh_user", Str("ubuntu")}},
       {{"hostname", Str("web-2")},
        {"private_ip_address", Str("10.0.0.1")},
        {"public_ip_address", Str("1.2.3.4")},
        {"role", Str("bastion")},
        {"ssh_key_id", Str(key)},
        {"ssh_user", Str("ubuntu")},
        {"status", Str("ready")}},
       {{"hostname", Str("web-1")},
        {"private_ip_address", Str("10.0.0.1")},
        {"role", Str("agent")},
        {"ssh_key_id", Str("not-a-uuid")},
        {"ssh_user", Str("ubuntu")},
        {"status", Str("READY")}},
       R"({"id":")" + sid + R"(","hostname":"web-1","role":"agent"})",
       {}});
  // The changed configuration differs from the first one in bits alone while the type stays
  // ed25519. The update answer is the same as the record, so any difference in the resulting state
  // comes from the plan.
  kinds.push_back(
      {"zoderavi_ssh_key",
       "/ssh",
       key,
       R"({"id":")" + key + R"(","organization_id":")" + org + R"(",)" + stamps +
           R"(,"name":"deploy","public_key":"ssh-ed25519 AAAAC3 deploy@example.com","fingerprint":"SHA256:abc"})",
       R"({"id":")" + key + R"(","organization_id":")" + org + R"(",)" + stamps +
           R"(,"name":"deploy","public_key":"ssh-ed25519 AAAAC3 deploy@example.com","fingerprint":"SHA256:abc"})",
       {{"name", Str("deploy")}, {"comment", Str("deploy@example.com")}, {"type", Str("ed25519")}},
       {{"name", Str("deploy")},
        {"comment", Str("deploy@example.com")},
        {"type", Str("ed25519")},
        {"bits", Value::Int64(4096)}},
       {{"name", Str("deploy")}, {"comment", Str("c")}, {"bits", Value::Int64(1024)}},
       R"({"id":")" + key + R"(","name":"deploy","bits":2048})",
       // Another type and size: the size's replacement rule looks at the type.
       {{"name", Str("deploy")},
        {"comment", Str("deploy@example.com")},
        {"type", Str("rsa")},
        {"bits", Value::Int64(4096)}}});
  // Labels and annotations have the same shape, so one loop body serves both, and the noun serves
  // just to pick the id.
  for (const auto& [type, path, noun] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"zoderavi_label", "/labels", "label"}, {"zoderavi_annotation", "/annotations", "annotation"}}) {
    const std::string id =
        noun == "label" ? "22222222-3333-4444-8555-666666666666" : "33333333-4444-4555-8666-777777777777";
    // The update answer leaves out the value although the plan sets it to "prod", which records
    // how a missing field is treated. The invalid configuration has a null key.
    kinds.push_back(
        {type,
         path,
         id,
         R"({"id":")" + id + R"(","organization_id":")" + org + R"(",)" + stamps + R"(,"key":"env","value":"a<b"})",
         R"({"id":")" + id + R"(","organization_id":")" + org + R"(",)" + stamps + R"(,"key":"env"})",
         {{"key", Str("env")}, {"value", Str("a<b")}},
         {{"key", Str("env")}, {"value", Str("prod")}},
         {{"key", Value::Null(tfplugin::Type::String())}, {"value", Str("x")}},
         R"({"id":")" + id + R"(","key":"env","value":"a<b"})",
         {}});
  }
  const std::string tid = "44444444-5555-4666-8777-888888888888";
  // The update answers "Weird" where the plan says "NoExecute", so the recording shows what the
  // plugin makes of an answer that contradicts the plan.
  kinds.push_back({"zoderavi_taint",
                   "/taints",
                   tid,
                   R"({"id":")" + tid + R"(","organization_id":")" + org + R"(",)" + stamps +
                       R"(,"key":"dedicated","value":"gpu","effect":"NoSchedule"})",
                   R"({"id":")" + tid + R"(","organization_id":")" + org + R"(",)" + stamps +
                       R"(,"key":"dedicated","value":"gpu","effect":"Weird"})",
                   {{"key", Str("dedicated")}, {"value", Str("gpu")}, {"effect", Str("NoSchedule")}},
                   {{"key", Str("dedicated")}, {"value", Str("gpu")}, {"effect", Str("NoExecute")}},
                   {{"key", Str("dedicated")}, {"value", Str("gpu")}, {"effect", Str("noschedule")}},
                   R"({"id":")" + tid + R"(","key":"dedicated","effect":"NoSchedule"})",
                   {}});
  return kinds;
}

// Builds a plan request for the three cases: a null prior state for a create, a null configuration
// for a destroy, and two real values for an update. For a destroy the proposed state is a null of
// the same type; otherwise the harness derives it from the prior state and the configuration.
tfplugin6::PlanResourceChange::Request PlanRequest(ProviderHarness& h, const std::string& type, const Value& prior,
                                                   const Value& config,
                                                   const tfplugin6::ResourceIdentityData* identity) {
  tfplugin6::PlanResourceChange::Request req;
  req.set_type_name(type);
  *req.mutable_prior_state() = ToDynamic(prior);
  *req.mutable_config() = ToDynamic(config);
  *req.mutable_proposed_new_state() =
      ToDynamic(config.IsNull() ? Value::Null(config.type()) : h.Proposed(type, prior, config));
  // A create passes no identity, since the object does not have one yet. Leaving the field unset
  // differs on the wire from setting an empty message.
  if (identity != nullptr) *req.mutable_prior_identity() = *identity;
  return req;
}

// Plays one managed type through its whole life. The service is scripted and keeps no objects, so
// the same request can be repeated with different answers without one affecting the next.
void RecordResource(Recorder& rec, const Kind& k) {
  ProviderHarness& h = rec.h();
  const tfplugin::Type& type = h.ResourceType(k.type);
  const std::string at = "/api/v1" + k.path;
  const std::string T = k.type + " ";
  const Value config = h.Resource(k.type, k.config);
  const Value changed = h.Resource(k.type, k.changed);

  // Both configurations go through the same call, so the record shows the accepted and the refused
  // form side by side.
  for (const auto& [label, cfg] : {std::pair{"valid", config}, std::pair{"invalid", h.Resource(k.type, k.invalid)}}) {
    tfplugin6::ValidateResourceConfig::Request v;
    v.set_type_name(k.type);
    *v.mutable_config() = ToDynamic(cfg);
    rec.Call(T + "ValidateResourceConfig " + label, &Provider::Stub::ValidateResourceConfig, v);
  }

  // Create: plan, then apply with a failure, an empty answer and the record.
  auto plan = rec.Call(T + "Plan create", &Provider::Stub::PlanResourceChange,
                       PlanRequest(h, k.type, Value::Null(type), config, nullptr));
  // Uses the planned state from the plugin's own answer, unknown values included, as the host
  // does. The five applies below send this one request and differ in the service's answer.
  tfplugin6::ApplyResourceChange::Request create;
  create.set_type_name(k.type);
  *create.mutable_prior_state() = Null(type);
  *create.mutable_planned_state() = plan.planned_state();
  *create.mutable_config() = ToDynamic(config);
  rec.Call(T + "Apply create 500", &Provider::Stub::ApplyResourceChange, create,
           {TextAnswer(500, "boom <secret-ish>")});
  rec.Call(T + "Apply create empty", &Provider::Stub::ApplyResourceChange, create, {JsonAnswer(201, "")});
  rec.Call(T + "Apply create {}", &Provider::Stub::ApplyResourceChange, create, {JsonAnswer(201, "{}")});
  // A 200 with an HTML page, such as a proxy might return, records how a success status with the
  // wrong content is handled.
  rec.Call(T + "Apply create html", &Provider::Stub::ApplyResourceChange, create,
           {ScriptedResponse{200, {{"Content-Type", "text/html"}}, "<html></html>"}});
  // This is the one create whose result is used further on; it supplies the state and identity for
  // the reads.
  auto created =
      rec.Call(T + "Apply create", &Provider::Stub::ApplyResourceChange, create, {JsonAnswer(201, k.record)});
  // Without a new state there is nothing to read, update or destroy, so the rest of this type is
  // left out. Diagnostics that come together with a state do not stop it.
  if (created.diagnostics_size() > 0 && !created.has_new_state()) return;
  auto [state, err] = FromDynamic(created.new_state(), type);
  // Goes to stderr and not into the record, as it concerns the recorder's own decoding and not an
  // answer of the plugin.
  if (!err.empty()) {
    std::cerr << k.type << ": " << err << "\n";
    return;
  }

  // Read: the record, 404, 401, 403, 500, another record's id, a cut answer.
  tfplugin6::ReadResource::Request read;
  // One read request serves the whole series of answers; the variants further down copy it before
  // changing it.
  read.set_type_name(k.type);
  *read.mutable_current_state() = created.new_state();
  *read.mutable_current_identity() = created.new_identity();
  // The refreshed state and identity from this read are the starting point for the update and the
  // destroy.
  auto refreshed = rec.Call(T + "Read", &Provider::Stub::ReadResource, read, {JsonAnswer(200, k.record)});
  rec.Call(T + "Read 404", &Provider::Stub::ReadResource, read, {JsonAnswer(404, R"({"error":"not found"})")});
  rec.Call(T + "Read 401", &Provider::Stub::ReadResource, read, {JsonAnswer(401, R"({"error":"unauthorized"})")});
  rec.Call(T + "Read 403", &Provider::Stub::ReadResource, read, {TextAnswer(403, "forbidden")});
  rec.Call(T + "Read 500", &Provider::Stub::ReadResource, read, {TextAnswer(500, "")});
  // A valid record, but with a different id from the one asked for.
  rec.Call(T + "Read other id", &Provider::Stub::ReadResource, read,
           {JsonAnswer(200, R"({"id":"99999999-9999-4999-8999-999999999999","organization_id":")" + std::string(kOrg) +
                                R"("})")});
  rec.Call(T + "Read no id", &Provider::Stub::ReadResource, read, {JsonAnswer(200, R"({"organization_id":"x"})")});
  rec.Call(T + "Read not json", &Provider::Stub::ReadResource, read, {JsonAnswer(200, "{\"id\":")});
  std::string latin1 = k.record;  // a time stamp in Latin-1: not UTF-8
  // 20 is the length of the stamp being replaced. The byte E9 followed by a space is not valid
  // UTF-8, and the angle brackets and ampersand add characters that may be escaped in the state.
  latin1.replace(latin1.find("2024-01-01T00:00:00Z"), 20, "caf\xE9 <&>");
  rec.Call(T + "Read latin1", &Provider::Stub::ReadResource, read, {JsonAnswer(200, latin1)});
  tfplugin6::ReadResource::Request read_empty_id = read;
  *read_empty_id.mutable_current_state() = ToDynamic(state.WithAttr("id", Str("")));
  // The identity still holds the real id. It is cleared so that the empty id in the state is not
  // accompanied by a usable one.
  read_empty_id.clear_current_identity();
  rec.Call(T + "Read empty id", &Provider::Stub::ReadResource, read_empty_id, {JsonAnswer(404, "{}")});
  tfplugin6::ReadResource::Request read_null = read;
  *read_null.mutable_current_state() = Null(type);
  // No answer is queued: there is no object to ask the service about.
  rec.Call(T + "Read null", &Provider::Stub::ReadResource, read_null);

  // Update: plan, apply (record, 404, 500), and a plan that changes nothing.
  auto [current, cerr] = FromDynamic(refreshed.new_state(), type);
  // If the refreshed state cannot be decoded, the created one takes its place, so the update and
  // destroy calls are still recorded.
  if (!cerr.empty()) current = state;
  // The plan's state and identity are both passed on to the apply below.
  auto uplan = rec.Call(T + "Plan update", &Provider::Stub::PlanResourceChange,
                        PlanRequest(h, k.type, current, changed, &refreshed.new_identity()));
  // Plans the original configuration against the refreshed state, where no update is wanted; a
  // change that appears here would show up on each run of the host.
  rec.Call(T + "Plan same", &Provider::Stub::PlanResourceChange,
           PlanRequest(h, k.type, current, config, &refreshed.new_identity()));
  // Just the ssh key has such a configuration, because its size rule depends on the type before
  // and after.
  if (!k.replacing.empty()) {
    rec.Call(T + "Plan replace", &Provider::Stub::PlanResourceChange,
             PlanRequest(h, k.type, current, h.Resource(k.type, k.replacing), &refreshed.new_identity()));
  }
  // The prior state is the refreshed one as received, not decoded and encoded again, so the plugin
  // gets its own bytes back.
  tfplugin6::ApplyResourceChange::Request update;
  update.set_type_name(k.type);
  *update.mutable_prior_state() = refreshed.new_state();
  *update.mutable_planned_state() = uplan.planned_state();
  *update.mutable_config() = ToDynamic(changed);
  *update.mutable_planned_identity() = uplan.planned_identity();
  rec.Call(T + "Apply update", &Provider::Stub::ApplyResourceChange, update, {JsonAnswer(200, k.updated)});
  // The same update is sent again with other answers; the request still describes the state before
  // the first update.
  rec.Call(T + "Apply update 404", &Provider::Stub::ApplyResourceChange, update, {JsonAnswer(404, "{}")});
  rec.Call(T + "Apply update 500", &Provider::Stub::ApplyResourceChange, update, {TextAnswer(500, "down")});

  // Destroy: plan, apply (204, 404, 500).
  rec.Call(T + "Plan destroy", &Provider::Stub::PlanResourceChange,
           PlanRequest(h, k.type, current, Value::Null(type), &refreshed.new_identity()));
  // A planned state and a configuration that are both null mark this apply as a destroy; the prior
  // state tells what to delete.
  tfplugin6::ApplyResourceChange::Request destroy;
  destroy.set_type_name(k.type);
  *destroy.mutable_prior_state() = refreshed.new_state();
  *destroy.mutable_planned_state() = Null(type);
  *destroy.mutable_config() = Null(type);
  *destroy.mutable_planned_identity() = refreshed.new_identity();
  // 204 is the usual answer to a delete and has no body, so success must not depend on a record.
  rec.Call(T + "Apply destroy", &Provider::Stub::ApplyResourceChange, destroy, {ScriptedResponse{204, {}, ""}});
  rec.Call(T + "Apply destroy 404", &Provider::Stub::ApplyResourceChange, destroy, {JsonAnswer(404, "{}")});
  rec.Call(T + "Apply destroy 500", &Provider::Stub::ApplyResourceChange, destroy, {TextAnswer(500, "no")});

  // Import by id and by identity (of this and of another organisation), upgrades, a move.
  tfplugin6::ImportResourceState::Request import;
  import.set_type_name(k.type);
  import.set_id(k.id);
  auto imported = rec.Call(T + "Import id", &Provider::Stub::ImportResourceState, import);
  // The first read of what was imported: only the id is known.
  if (imported.imported_resources_size() == 1) {
    // Goes ahead just when the import gave exactly one object, so a refused import does not lead
    // to a read of nothing.
    tfplugin6::ReadResource::Request read_imported;
    read_imported.set_type_name(k.type);
    *read_imported.mutable_current_state() = imported.imported_resources(0).state();
    *read_imported.mutable_current_identity() = imported.imported_resources(0).identity();
    rec.Call(T + "Read imported", &Provider::Stub::ReadResource, read_imported, {JsonAnswer(200, k.record)});
  }
  // The first request by identity leaves out the organisation; the second names one that differs
  // from kOrg, with which the provider was configured.
  tfplugin6::ImportResourceState::Request by_identity;
  by_identity.set_type_name(k.type);
  *by_identity.mutable_identity()->mutable_identity_data() = ToDynamic(h.Identity(k.type, {{"id", Str(k.id)}}));
  rec.Call(T + "Import identity", &Provider::Stub::ImportResourceState, by_identity);
  *by_identity.mutable_identity()->mutable_identity_data() = ToDynamic(
      h.Identity(k.type, {{"id", Str(k.id)}, {"organization_id", Str("77777777-7777-4777-8777-777777777777")}}));
  rec.Call(T + "Import identity other org", &Provider::Stub::ImportResourceState, by_identity);
  tfplugin6::UpgradeResourceState::Request upgrade;
  upgrade.set_type_name(k.type);
  // Version 0 is read as it is, whereas version 3 below stands for a state written by a newer
  // provider. The JSON stays the same for both, so the version alone makes the difference.
  upgrade.set_version(0);
  upgrade.mutable_raw_state()->set_json(k.saved_json);
  rec.Call(T + "UpgradeResourceState", &Provider::Stub::UpgradeResourceState, upgrade);
  upgrade.set_version(3);
  rec.Call(T + "UpgradeResourceState newer", &Provider::Stub::UpgradeResourceState, upgrade);
  tfplugin6::UpgradeResourceIdentity::Request uid;
  uid.set_type_name(k.type);
  // The identity is given as JSON text, like a stored state, and not in the encoded form that the
  // other requests use.
  uid.mutable_raw_identity()->set_json(R"({"id":")" + k.id + R"(","organization_id":")" + kOrg + R"("})");
  rec.Call(T + "UpgradeResourceIdentity", &Provider::Stub::UpgradeResourceIdentity, uid);
  tfplugin6::MoveResourceState::Request move;
  // The source type is not one of this provider's, so the record holds the answer to a move from a
  // foreign type.
  move.set_source_type_name("other_thing");
  move.set_target_type_name(k.type);
  rec.Call(T + "MoveResourceState", &Provider::Stub::MoveResourceState, move);
}

struct DataKind {
  std::string type;
  // Used twice: as the answer to the data source and, through Run, as the answer to the list
  // resource of the same position. config serves as the filters there in the same way.
  std::string list;  // the answer with two records
  std::map<std::string, Value> config;
  std::map<std::string, Value> invalid;
};

// Must return one entry per kind in the order of Kinds, because Run joins the two by index.
std::vector<DataKind> DataKinds(const std::vector<Kind>& kinds) {
  auto two = [](const Kind& k, const std::string& second) { return "[" + k.record + "," + second + "]"; };
  std::vector<DataKind> out;
  // Neither record meets both filters: the first is an agent but pending, the second is ready but
  // a bastion. The role is given in capitals while the record has it in lower case.
  out.push_back({"zoderavi_servers",
                 two(kinds[0], kinds[0].updated),
                 {{"status", Str("ready")}, {"role", Str("AGENT")}},
                 {{"status", Str("READY")}}});
  // "DEP" matches "deploy" only if case is ignored. The third record has nothing but an id, so the
  // filter also meets a record without a name.
  out.push_back({"zoderavi_ssh_keys",
                 "[" + kinds[1].record + R"(,{"id":"k2","name":"Other","fingerprint":"SHA256:x"},{"id":"k3"}])",
                 {{"name_contains", Str("DEP")}},
                 {}});
  // The second label lacks a value and the second annotation lacks a key, which records how list
  // entries with missing fields are stored.
  out.push_back({"zoderavi_labels", two(kinds[2], R"({"id":"l2","key":"k"})"), {}, {}});
  out.push_back({"zoderavi_annotations", two(kinds[3], R"({"id":"a2","value":"v&"})"), {}, {}});
  out.push_back({"zoderavi_taints", two(kinds[4], kinds[4].updated), {}, {}});
  return out;
}

// Records validation and then one read request against several answers, among them an empty body,
// an empty list and an object in place of a list.
void RecordDataSource(Recorder& rec, const DataKind& d) {
  ProviderHarness& h = rec.h();
  const std::string T = d.type + " ";
  const Value config = h.Data(d.type, d.config);
  tfplugin6::ValidateDataResourceConfig::Request v;
  v.set_type_name(d.type);
  *v.mutable_config() = ToDynamic(config);
  rec.Call(T + "ValidateDataResourceConfig", &Provider::Stub::ValidateDataResourceConfig, v);
  // Of the entries in DataKinds, just the servers have an invalid configuration.
  if (!d.invalid.empty()) {
    *v.mutable_config() = ToDynamic(h.Data(d.type, d.invalid));
    rec.Call(T + "ValidateDataResourceConfig invalid", &Provider::Stub::ValidateDataResourceConfig, v);
  }
  tfplugin6::ReadDataSource::Request read;
  read.set_type_name(d.type);
  *read.mutable_config() = ToDynamic(config);
  rec.Call(T + "Read", &Provider::Stub::ReadDataSource, read, {JsonAnswer(200, d.list)});
  rec.Call(T + "Read empty", &Provider::Stub::ReadDataSource, read, {JsonAnswer(200, "")});
  rec.Call(T + "Read []", &Provider::Stub::ReadDataSource, read, {JsonAnswer(200, "[]")});
  rec.Call(T + "Read 404", &Provider::Stub::ReadDataSource, read, {JsonAnswer(404, "{}")});
  rec.Call(T + "Read 500", &Provider::Stub::ReadDataSource, read, {TextAnswer(500, "down")});
  rec.Call(T + "Read not a list", &Provider::Stub::ReadDataSource, read, {JsonAnswer(200, "{}")});
  *read.mutable_config() = ToDynamic(h.Data(d.type, {}));
  // Repeats the first answer without filters, so a comparison with the first read shows what the
  // filters change. For types with an empty config the two requests are the same.
  rec.Call(T + "Read unfiltered", &Provider::Stub::ReadDataSource, read, {JsonAnswer(200, d.list)});
}

// Covers the short-lived private key: validation, opening with several answers, then renewal and
// closing.
void RecordEphemeral(Recorder& rec, const Kind& key) {
  ProviderHarness& h = rec.h();
  const std::string type = "zoderavi_ssh_key_private";
  const std::string T = type + " ";
  tfplugin6::ValidateEphemeralResourceConfig::Request v;
  v.set_type_name(type);
  *v.mutable_config() = ToDynamic(h.Ephemeral(type, {{"id", Str(key.id)}}));
  rec.Call(T + "Validate", &Provider::Stub::ValidateEphemeralResourceConfig, v);
  *v.mutable_config() = ToDynamic(h.Ephemeral(type, {{"id", Str("nope")}}));
  rec.Call(T + "Validate invalid", &Provider::Stub::ValidateEphemeralResourceConfig, v);
  tfplugin6::OpenEphemeralResource::Request open;
  open.set_type_name(type);
  *open.mutable_config() = ToDynamic(h.Ephemeral(type, {{"id", Str(key.id)}}));
  std::string revealed = key.record;
  // Inserted just before the last character, so the record must end in its closing brace. In a raw
  // string, \n stays a backslash and an n, which JSON then reads as a line break.
  revealed.insert(revealed.size() - 1, R"(,"private_key":"-----BEGIN KEY-----\nx\n-----END KEY-----\n")");
  rec.Call(T + "Open", &Provider::Stub::OpenEphemeralResource, open, {JsonAnswer(200, revealed)});
  // The record alone has no private_key member, so this captures the answer for a key the service
  // does not reveal.
  rec.Call(T + "Open no key", &Provider::Stub::OpenEphemeralResource, open, {JsonAnswer(200, key.record)});
  rec.Call(T + "Open 404", &Provider::Stub::OpenEphemeralResource, open, {JsonAnswer(404, "{}")});
  // The JSON is cut off inside the object after the key's value, so the recorded diagnostics show
  // what is said about a body that cannot be parsed.
  rec.Call(T + "Open not json", &Provider::Stub::OpenEphemeralResource, open,
           {JsonAnswer(200, R"({"private_key":"secret)")});
  *open.mutable_config() = ToDynamic(h.Ephemeral(type, {{"id", Value::Unknown(tfplugin::Type::String())}}));
  // With an unknown id there is no key to request, and no answer is queued.
  rec.Call(T + "Open unknown", &Provider::Stub::OpenEphemeralResource, open);
  // Renew and close carry just the type name, without any private data from an earlier open.
  tfplugin6::RenewEphemeralResource::Request renew;
  renew.set_type_name(type);
  rec.Call(T + "Renew", &Provider::Stub::RenewEphemeralResource, renew);
  tfplugin6::CloseEphemeralResource::Request close;
  close.set_type_name(type);
  rec.Call(T + "Close", &Provider::Stub::CloseEphemeralResource, close);
}

// Records the list form of a managed type. One request is changed step by step, so each stream
// inherits the settings made before it.
void RecordListResource(Recorder& rec, const Kind& k, const std::string& list,
                        const std::map<std::string, Value>& filters) {
  ProviderHarness& h = rec.h();
  const std::string T = "list " + k.type + " ";
  tfplugin6::ValidateListResourceConfig::Request v;
  v.set_type_name(k.type);
  *v.mutable_config() = ToDynamic(h.ListConfig(k.type, filters));
  rec.Call(T + "ValidateListResourceConfig", &Provider::Stub::ValidateListResourceConfig, v);
  tfplugin6::ListResource::Request req;
  req.set_type_name(k.type);
  *req.mutable_config() = ToDynamic(h.ListConfig(k.type, filters));
  // Well above the two or three records in the lists, so the limit has no effect on the first two
  // streams.
  req.set_limit(100);
  rec.Stream(T + "List", req, {JsonAnswer(200, list)});
  // Stays on for the rest of the function; the limit and the failure cases below therefore also
  // ask for whole objects.
  req.set_include_resource_object(true);
  rec.Stream(T + "List with objects", req, {JsonAnswer(200, list)});
  // Fewer than the list holds, so the stream has to stop early although the service's answer is
  // longer.
  req.set_limit(1);
  rec.Stream(T + "List limit 1", req, {JsonAnswer(200, list)});
  // Raised again so that the failure cases do not also test the limit.
  req.set_limit(100);
  rec.Stream(T + "List 500", req, {TextAnswer(500, "down")});
  rec.Stream(T + "List 404", req, {JsonAnswer(404, "{}")});
  rec.Stream(T + "List not json", req, {JsonAnswer(200, "[{\"id\":")});
  // The entry has a name but no id, without which it could not be identified or imported.
  rec.Stream(T + "List no id", req, {JsonAnswer(200, R"([{"name":"x"}])")});
}

// The address is a parameter so that the same settings can be tried with good and bad ones. The
// organisation equals the one in the records, which makes the other one used for the identity
// import a real mismatch.
tfplugin6::ConfigureProvider::Request ConfigureRequest(ProviderHarness& h, const std::string& addr) {
  tfplugin6::ConfigureProvider::Request req;
  req.set_terraform_version("1.9.1");
  *req.mutable_config() =
      ToDynamic(h.ProviderConfig({{"addr", Str(addr)}, {"bearer", Str("tok-secret")}, {"org_id", Str(kOrg)}}));
  return req;
}

// Returns 0 when the whole record was written, and 1 when the plugin does not start or the file
// cannot be written. The plugin's own failures do not count, as they are part of the record.
int Run(const std::string& binary, const std::string& file) {
  // Set before the harness starts, because Start is given no path. The last argument replaces a
  // value already in the environment, so the binary named on the command line wins.
  setenv("ZODERAVI_PROVIDER_BINARY", binary.c_str(), 1);
  RecordingServer service;
  std::string error;
  // The empty address leaves the provider unconfigured, so that the calls below can be recorded
  // before and after ConfigureProvider.
  auto h = ProviderHarness::Start("", &error);
  if (h == nullptr) {
    std::cerr << "cannot start the plugin: " << error << "\n";
    return 1;
  }
  // Opened after the plugin has started, so a failed start does not empty an existing record.
  std::ofstream out(file);
  Recorder rec(*h, service, out);
  const std::vector<Kind> kinds = Kinds();

  // These calls describe the provider and need no configuration, so they come first.
  rec.Call("GetMetadata", &Provider::Stub::GetMetadata, tfplugin6::ProviderMetadata::Request());
  rec.Call("GetProviderSchema", &Provider::Stub::GetProviderSchema, tfplugin6::GetProviderSchema::Request());
  rec.Call("GetResourceIdentitySchemas", &Provider::Stub::GetResourceIdentitySchemas,
           tfplugin6::GetResourceIdentitySchemas::Request());
  rec.Call("GetFunctions", &Provider::Stub::GetFunctions, tfplugin6::GetFunctions::Request());

  // Before the provider is configured.
  {
    // These must stay ahead of the first ConfigureProvider, since afterwards the unconfigured
    // answers could no longer be recorded.
    tfplugin6::ReadDataSource::Request read;
    read.set_type_name("zoderavi_labels");
    *read.mutable_config() = ToDynamic(h->Data("zoderavi_labels", {}));
    rec.Call("unconfigured ReadDataSource", &Provider::Stub::ReadDataSource, read);
    tfplugin6::ImportResourceState::Request import;
    import.set_type_name("zoderavi_label");
    import.set_id("abc");
    rec.Call("unconfigured Import", &Provider::Stub::ImportResourceState, import);
  }
  tfplugin6::ValidateProviderConfig::Request vp;
  *vp.mutable_config() = ConfigureRequest(*h, rec.base() + "/api/v1").config();
  rec.Call("ValidateProviderConfig", &Provider::Stub::ValidateProviderConfig, vp);
  *vp.mutable_config() = ToDynamic(h->ProviderConfig({{"org_id", Str("")}}));
  rec.Call("ValidateProviderConfig invalid", &Provider::Stub::ValidateProviderConfig, vp);
  // The query repeats the bearer token, so the record shows how an address with such a parameter
  // is answered and how much of it is repeated.
  rec.Call("ConfigureProvider query", &Provider::Stub::ConfigureProvider,
           ConfigureRequest(*h, rec.base() + "/api/v1?token=tok-secret"));
  // The lambda runs at once and replaces the whole configuration, so the bearer token is gone and
  // just the bad address and organisation remain. Of the prepared request, only the Terraform
  // version is kept.
  rec.Call("ConfigureProvider warnings", &Provider::Stub::ConfigureProvider, [&] {
    auto req = ConfigureRequest(*h, "ftp://elsewhere");
    *req.mutable_config() =
        ToDynamic(h->ProviderConfig({{"addr", Str("ftp://elsewhere")}, {"org_id", Str("not-a-uuid")}}));
    return req;
  }());
  // The last of the configure calls and the one with the service's real address, so that the calls
  // below reach the scripted service.
  rec.Call("ConfigureProvider", &Provider::Stub::ConfigureProvider, ConfigureRequest(*h, rec.base() + "/api/v1"));

  // Names the provider does not know.
  {
    tfplugin6::ValidateResourceConfig::Request v;
    v.set_type_name("zoderavi_nothing");
    rec.Call("ValidateResourceConfig unknown type", &Provider::Stub::ValidateResourceConfig, v);
    tfplugin6::ReadDataSource::Request d;
    d.set_type_name("zoderavi_nothings");
    rec.Call("ReadDataSource unknown type", &Provider::Stub::ReadDataSource, d);
    tfplugin6::OpenEphemeralResource::Request e;
    e.set_type_name("zoderavi_nothing_private");
    rec.Call("OpenEphemeralResource unknown type", &Provider::Stub::OpenEphemeralResource, e);
    tfplugin6::ReadResource::Request r;
    r.set_type_name("zoderavi_server");
    // 0xC1 is the one byte that MessagePack never uses, so no decoder can take it for a value.
    r.mutable_current_state()->set_msgpack("\xc1");
    rec.Call("ReadResource unreadable state", &Provider::Stub::ReadResource, r);
  }

  // Each type finishes before the next starts. The calls share one plugin process, so this order
  // also belongs to what two recordings must have in common.
  for (const Kind& k : kinds) RecordResource(rec, k);
  for (const DataKind& d : DataKinds(kinds)) RecordDataSource(rec, d);
  // Entry 1 of Kinds is the ssh key, whose record the ephemeral calls extend with a private key.
  RecordEphemeral(rec, kinds[1]);
  const std::vector<DataKind> data = DataKinds(kinds);
  // Joins a managed type with the list answer and filters at the same index. Both tables must have
  // the same length and order, or a type would get another type's records.
  for (std::size_t i = 0; i < kinds.size(); ++i) RecordListResource(rec, kinds[i], data[i].list, data[i].config);
  {
    tfplugin6::ListResource::Request req;
    req.set_type_name("zoderavi_nothing");
    // An unknown name goes through Stream as well, so the record shows whether the refusal comes
    // as an event or as the final status.
    rec.Stream("ListResource unknown type", req);
  }
  // Comes last because the plugin is not expected to serve further calls after it.
  rec.Call("StopProvider", &Provider::Stub::StopProvider, tfplugin6::StopProvider::Request());
  out.close();
  // The state is tested after closing, because buffered output is written at that point and a full
  // disk may show up no earlier. A file that could not be opened is reported here too.
  return out ? 0 : 1;
}

}  // namespace
}  // namespace testsupport

int main(int argc, char** argv) {
  // Exit code 2 marks wrong usage, which a script can tell apart from the 1 that Run returns for a
  // failed recording.
  if (argc != 3) {
    std::cerr << "usage: wire_record PLUGIN_BINARY OUTPUT_FILE\n";
    return 2;
  }
  return testsupport::Run(argv[1], argv[2]);
}
