// The servers data source's state in msgpack: written straight from the item
// models as ReadDataSource does, and read back into a Value (the form the
// framework holds configurations and plans in); a Value written out again.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/fixtures/servers_answer.h"
#include "internal/provider/datasource_servers.h"
#include "internal/tfplugin/codec.h"
#include "internal/tfplugin/types.h"
#include "zoderavi/runtime/decode.h"

namespace {

using tfplugin::String;
using zoderavi::provider::serverItem;
using zoderavi::provider::serversDSModel;

// The accessors hand back a pointer with a flag, and the pointer is read only when the flag is
// set. A field the answer left out thus becomes null in the state, not an empty string.
String Text(std::pair<const std::string*, bool> field) {
  return field.second ? String::Known(*field.first) : String::Null();
}

// The state of a read of `n` servers, and the type it has.
serversDSModel State(std::size_t n, tfplugin::Type& type, benchmark::State& state) {
  std::vector<zoderavi::DtoServerResponse> servers;
  // SkipWithError marks the run as failed but does not leave the function, so the model and `type`
  // are still filled in below for the caller.
  if (zoderavi::Error err = zoderavi::internal::decode(servers, bench::ServersAnswer(n), "application/json")) {
    state.SkipWithError(err.message().c_str());
  }
  std::vector<serverItem> items;
  for (const auto& s : servers) {
    serverItem it;
    it.ID = Text(s.GetIdOk());
    it.OrganizationID = Text(s.GetOrganizationIdOk());
    it.CreatedAt = Text(s.GetCreatedAtOk());
    it.UpdatedAt = Text(s.GetUpdatedAtOk());
    it.Hostname = Text(s.GetHostnameOk());
    it.PrivateIPAddress = Text(s.GetPrivateIpAddressOk());
    it.PublicIPAddress = Text(s.GetPublicIpAddressOk());
    it.Role = Text(s.GetRoleOk());
    it.SSHKeyID = Text(s.GetSshKeyIdOk());
    it.SSHUser = Text(s.GetSshUserOk());
    it.Status = Text(s.GetStatusOk());
    // Each item carries its server a second time, as JSON text, so the encoded state is a good
    // deal larger than the separate fields alone.
    it.Raw = String::Known(s.MarshalJSON().first);
    items.push_back(std::move(it));
  }
  serversDSModel model;
  model.Items = tfplugin::List<serverItem>::Known(std::move(items));
  tfplugin::SchemaResponse schema;
  // The type comes from the data source's own schema, so the benchmarks encode against what the
  // provider declares and follow it when the schema changes.
  zoderavi::provider::ServersDataSource().Schema(tfplugin::CallContext(), schema);
  type = schema.schema.type();
  return model;
}

void BM_EncodeServersState(benchmark::State& state) {
  tfplugin::Type type;
  // Decoding the answer and building the model happen before the loop, so only the encoding is
  // timed.
  const serversDSModel model = State(static_cast<std::size_t>(state.range(0)), type, state);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh result for each iteration: creating and releasing its buffer is part of the measured
    // time.
    tfplugin::EncodedModel out;
    if (tfplugin::EncodeModel(model, type, out).HasError()) state.SkipWithError("the model does not fit its type");
    // The library wants the total over the whole run, hence the sum across iterations.
    bytes += out.msgpack.size();
    benchmark::DoNotOptimize(out.msgpack.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
// The argument is the number of servers. Two sizes a factor of ten apart show whether the time
// grows in step with the list.
BENCHMARK(BM_EncodeServersState)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DecodeServersState(benchmark::State& state) {
  tfplugin::Type type;
  tfplugin::EncodedModel encoded;
  (void)tfplugin::EncodeModel(State(static_cast<std::size_t>(state.range(0)), type, state), type, encoded);
  for (auto _ : state) {
    auto [value, err] = tfplugin::DecodeMsgpack(encoded.msgpack, type);
    if (!err.empty()) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(value);
  }
  // The input is the same in each iteration, so the total is a product: 200 iterations over
  // 3,000,000 bytes count as 600,000,000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.msgpack.size()));
}
BENCHMARK(BM_DecodeServersState)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EncodeServersValue(benchmark::State& state) {
  tfplugin::Type type;
  tfplugin::EncodedModel encoded;
  (void)tfplugin::EncodeModel(State(static_cast<std::size_t>(state.range(0)), type, state), type, encoded);
  const tfplugin::Value value = tfplugin::DecodeMsgpack(encoded.msgpack, type).first;
  for (auto _ : state) {
    std::string bytes = tfplugin::EncodeMsgpack(value);
    // This comparison runs inside the timed loop and adds one pass over the bytes to each
    // iteration. It holds the two writers to byte-for-byte equal output.
    if (bytes != encoded.msgpack) state.SkipWithError("a Value and its model are written differently");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.msgpack.size()));
}
BENCHMARK(BM_EncodeServersValue)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
