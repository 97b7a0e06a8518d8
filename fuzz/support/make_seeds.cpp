// Writes the seed corpora of the fuzz targets: realistic values of every
// schema type, answer bodies as the service sends them, whole answers as they
// come off a connection, URLs, header blocks, time stamps and RPC sequences as
// the host makes them.
//
//   fuzz_make_seeds fuzz/corpus
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/support/rpc_calls.h"
#include "fuzz/support/schema_types.h"
#include "internal/provider/provider.h"
#include "internal/tfplugin/codec.h"
#include "internal/tfplugin/provider_catalog.h"

namespace {

using tfplugin::Type;
using tfplugin::Value;
namespace fs = std::filesystem;

fs::path g_root;

void Write(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// A plausible text for an attribute of that name.
std::string SampleText(const std::string& name) {
  static const std::map<std::string, std::string> samples = {
      {"id", "3f2b6c1e-8a4d-4e2b-9c7a-1d2e3f4a5b6c"},
      {"ssh_key_id", "7c9e6679-7425-40de-944b-e07fc1f90ae7"},
      {"organization_id", "0b7e4c2a-1f3d-4a5b-8c6d-7e8f9a0b1c2d"},
      {"org_id", "0b7e4c2a-1f3d-4a5b-8c6d-7e8f9a0b1c2d"},
      {"hostname", "web-01"},
      {"public_ip_address", "203.0.113.10"},
      {"private_ip_address", "10.0.0.5"},
      {"role", "worker"},
      {"status", "ready"},
      {"addr", "http://127.0.0.1:9/api/v1"},
      {"name", "primary"},
      {"key", "env"},
      {"value", "production"},
      {"effect", "NoSchedule"},
      {"comment", "deploy@ci"},
      {"public_key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl deploy"},
      {"created_at", "2024-05-01T10:20:30Z"},
      {"updated_at", "2024-05-02T11:22:33.123456Z"},
      {"raw", R"({"hostname":"web-01","id":"3f2b6c1e-8a4d-4e2b-9c7a-1d2e3f4a5b6c","role":"worker"})"},
  };
  const auto it = samples.find(name);
  return it != samples.end() ? it->second : "example";
}

enum class Fill { kKnown, kUnknownComputed, kNulls };

Value Sample(const Type& type, const std::string& name, Fill fill, int depth = 0) {
  switch (type.kind()) {
    case Type::Kind::kString:
      return Value::String(SampleText(name));
    case Type::Kind::kNumber:
      return Value::Int64(name == "bits" ? 4096 : 2048);
    case Type::Kind::kBool:
      return Value::Bool(true);
    case Type::Kind::kList: {
      std::vector<Value> items;
      if (depth < 3) items.push_back(Sample(type.element(), name, fill, depth + 1));
      if (depth < 3) items.push_back(Sample(type.element(), name, fill, depth + 1));
      return Value::List(type.element(), std::move(items));
    }
    case Type::Kind::kObject: {
      std::map<std::string, Value> attrs;
      for (const auto& [attr, at] : type.attributes()) {
        if (fill == Fill::kNulls && attr != "id") {
          attrs.emplace(attr, Value::Null(at));
        } else if (fill == Fill::kUnknownComputed && (attr == "id" || attr == "raw" || attr.ends_with("_at"))) {
          attrs.emplace(attr, Value::Unknown(at));
        } else {
          attrs.emplace(attr, Sample(at, attr, fill, depth + 1));
        }
      }
      return Value::Object(type, std::move(attrs));
    }
    case Type::Kind::kDynamic:
      break;
  }
  return Value::Null(type);
}

nlohmann::json ToJson(const Value& v) {
  if (v.IsNull() || v.IsUnknown()) return nullptr;
  switch (v.type().kind()) {
    case Type::Kind::kString:
      return v.AsString();
    case Type::Kind::kNumber:
      return nlohmann::json::parse(v.AsNumber().String());
    case Type::Kind::kBool:
      return v.AsBool();
    case Type::Kind::kList: {
      nlohmann::json out = nlohmann::json::array();
      for (const Value& e : v.AsList()) out.push_back(ToJson(e));
      return out;
    }
    case Type::Kind::kObject: {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& [name, e] : v.AsObject()) out[name] = ToJson(e);
      return out;
    }
    case Type::Kind::kDynamic:
      break;
  }
  return nullptr;
}

std::string Prefixed(std::size_t index, const std::string& bytes) {
  return std::string(1, static_cast<char>(index)) + bytes;
}

void ValueSeeds() {
  const auto& types = fuzzsupport::SchemaTypes();
  for (std::size_t i = 0; i < types.size(); ++i) {
    const auto& [name, type] = types[i];
    const Value known = Sample(type, name, Fill::kKnown);
    const Value unknown = Sample(type, name, Fill::kUnknownComputed);
    const Value nulls = Sample(type, name, Fill::kNulls);
    Write("msgpack_value", name + "_known", Prefixed(i, tfplugin::EncodeMsgpack(known)));
    Write("msgpack_value", name + "_unknown", Prefixed(i, tfplugin::EncodeMsgpack(unknown)));
    Write("msgpack_value", name + "_nulls", Prefixed(i, tfplugin::EncodeMsgpack(nulls)));
    Write("msgpack_value", name + "_null", Prefixed(i, "\xc0"));
    Write("json_state", name + "_state", Prefixed(i, ToJson(known).dump()));
    Write("json_state", name + "_nulls", Prefixed(i, ToJson(nulls).dump()));
  }
  // A refined unknown (extension 12 with a map of refinements) and a number
  // held as decimal text, at the top level.
  std::size_t number = 0, str = 0;
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i].name == "number") number = i;
    if (types[i].name == "string") str = i;
  }
  Write("msgpack_value", "refined_unknown", Prefixed(str, std::string("\xc7\x03\x0c\x81\x01\xc2", 6)));
  Write("msgpack_value", "big_number_text",
        Prefixed(number,
                 "\xb5"
                 "123456789012345678901"));
  Write("msgpack_value", "float_number", Prefixed(number, std::string("\xcb\x40\x09\x21\xf9\xf0\x1b\x86\x6e", 9)));
  Write("json_state", "number_text", Prefixed(number, "1e3"));
}

void DecodeSeeds() {
  // The selector byte: content type + 8 * target (see sdk_decode_fuzzer.cpp).
  auto seed = [](const std::string& name, int content_type, int target, const std::string& body) {
    Write("sdk_decode", name, Prefixed(content_type + 8 * target, body));
  };
  const std::string server =
      R"({"created_at":"2024-05-01T10:20:30Z","hostname":"web-01","id":"3f2b6c1e-8a4d-4e2b-9c7a-1d2e3f4a5b6c",)"
      R"("organization_id":"0b7e4c2a-1f3d-4a5b-8c6d-7e8f9a0b1c2d","private_ip_address":"10.0.0.5",)"
      R"("public_ip_address":"203.0.113.10","role":"worker","ssh_key_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
      R"("status":"ready","updated_at":"2024-05-02T11:22:33.123456Z"})";
  seed("text_plain", 5, 0, "service unavailable\n");
  seed("text_html", 7, 0, "<html><body><h1>502 Bad Gateway</h1></body></html>");
  seed("server_json", 0, 1, server);
  seed("server_json_charset", 1, 1, server);
  seed("servers_json", 0, 2, "[" + server + "," + server + "]");
  seed("servers_empty", 0, 2, "[]");
  seed("server_xml", 3, 1,
       "<DtoServerResponse><hostname>web-01</hostname><id>3f2b6c1e-8a4d-4e2b-9c7a-1d2e3f4a5b6c</id>"
       "<role>worker</role><status>ready</status></DtoServerResponse>");
  seed("servers_xml", 4, 2,
       "<?xml version=\"1.0\"?><servers><hostname>web-01</hostname><hostname>web-02</hostname></servers>");
  seed("jobs_json", 0, 3,
       R"({"items":[{"attempts":1,"id":"j1","max_attempts":5,"payload":{"server_id":"s1","n":[1,2.5,null,true]},)"
       R"("queue":"default","run_at":"2024-05-01T10:20:30Z","status":"queued","type":"provision"}],)"
       R"("page":1,"page_size":25,"total":1})");
  seed("jobs_xml", 3, 3,
       "<DtoPageJob><items><id>j1</id><payload><server_id>s1</server_id></payload><status>failed</status>"
       "</items><total>1</total></DtoPageJob>");
  seed("error_json", 2, 4, R"({"code":"forbidden","message":"organisation not accessible"})");
  seed("error_xml", 3, 4, "<UtilsErrorResponse><code>bad_request</code><message>bits</message></UtilsErrorResponse>");
  seed("me_json", 0, 5,
       R"({"id":"u1","display_name":"Dev","primary_email":"dev@example.com","organizations":[)"
       R"({"id":"0b7e4c2a-1f3d-4a5b-8c6d-7e8f9a0b1c2d","name":"acme","slug":"acme"}],"emails":[]})");
  seed("ssh_list_json", 0, 6,
       R"([{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","name":"deploy","public_keys":"ssh-ed25519 AAAA",)"
       R"("fingerprint":"SHA256:abc","created_at":"2024-05-01T10:20:30Z"}])");
  seed("jwks_json", 0, 7, R"({"keys":[{"kty":"RSA","kid":"k1","use":"sig","alg":"RS256","n":"sXch","e":"AQAB"}]})");
  seed("ssh_json_unicode", 1, 8, R"({"name":"cl\u00e9 \ud83d\udd11","id":"x"})");
}

void AnswerSeeds() {
  // The selector byte: 1 for the answer to HEAD, plus twice the piece size less one.
  auto seed = [](const std::string& name, bool head, int piece, const std::string& stream) {
    Write("answer", name, Prefixed((head ? 1 : 0) + 2 * (piece - 1), stream));
  };
  seed("json_length", false, 7,
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 27\r\n\r\n"
       R"({"id":"s1","role":"worker"})");
  seed("chunked_trailer", false, 3,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Checksum\r\n\r\n"
       "5\r\n[{\"a\"\r\n4;ext=1\r\n:1}]\r\n0\r\nX-Checksum: ab\r\n\r\n");
  seed("continue_then_created", false, 1,
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nLocation: /api/v1/servers/s1\r\n"
       "Content-Length: 2\r\n\r\n{}");
  seed("until_close", false, 64, "HTTP/1.0 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\nboom\n");
  seed("no_content", false, 5, "HTTP/1.1 204 No Content\r\nX-Request-Id: r1\r\n\r\n");
  seed("head", true, 9, "HTTP/1.1 200 OK\r\nContent-Length: 1024\r\nContent-Type: application/json\r\n\r\n");
  seed("status_without_reason", false, 2, "HTTP/1.1 503\r\nRetry-After: 1\r\nContent-Length: 0\r\n\r\n");
  seed("folded_header", false, 11,
       "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer realm=\"api\",\r\n error=\"invalid_token\"\r\n"
       "Content-Length: 0\r\n\r\n");
  seed("proxy_refusal", true, 4, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n");
  seed("bare_newlines", false, 6, "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc");
}

void TextSeeds() {
  Write("url", "base_and_path", "http://localhost:8080/api/v1\n/servers/3f2b6c1e-8a4d-4e2b-9c7a-1d2e3f4a5b6c");
  Write("url", "https_user_query",
        "https://user:s3cret@api.example.com:8443/api/v1/servers?role=worker&status=ready#top\n../ssh?x=1");
  Write("url", "ipv6_escape", "http://[::1]:8080/api/v1/labels/a%2Fb\n//other.example.com/path");
  Write("url", "relative", "/api/v1/orgs/acme/members?page=2\n?page=3");
  Write("url", "redirect_absolute",
        "http://127.0.0.1:9/api/v1/servers\nhttp://127.0.0.1:9/api/v1/servers/?cursor=abc%3D");
  Write("time", "utc", "2024-05-01T10:20:30Z");
  Write("time", "zero", "0001-01-01T00:00:00Z");
  Write("time", "fraction_offset", "2024-05-02T11:22:33.123456789+05:30");
  Write("time", "lower_case", "2024-02-29t23:59:59.5z");
  Write("time", "far", "9999-12-31T23:59:59.999999999-23:59");
}

std::string Call(std::uint8_t rpc, const google::protobuf::MessageLite& msg) {
  const std::string bytes = msg.SerializeAsString();
  std::string out;
  out += static_cast<char>(rpc);
  out += static_cast<char>(bytes.size() & 0xff);
  out += static_cast<char>((bytes.size() >> 8) & 0xff);
  return out + bytes;
}

// The ephemeral resource types and their object types.
std::vector<std::pair<std::string, Type>> catalog_ephemeral() {
  const tfplugin::internal::ProviderCatalog catalog(zoderavi::provider::New);
  std::vector<std::pair<std::string, Type>> out;
  for (const auto& [name, type] : catalog.ephemeral_resources()) out.emplace_back(name, type.schema->type());
  return out;
}

void RpcSeeds() {
  const auto& types = fuzzsupport::SchemaTypes();
  auto type_of = [&](const std::string& name) -> const Type& {
    for (const auto& t : types) {
      if (t.name == name) return t.type;
    }
    return types[0].type;
  };
  auto dynamic = [](const Value& v) {
    tfplugin6::DynamicValue dv;
    dv.set_msgpack(tfplugin::EncodeMsgpack(v));
    return dv;
  };
  tfplugin6::ConfigureProvider::Request configure;
  configure.set_terraform_version("1.11.0");
  *configure.mutable_config() = dynamic(Sample(type_of("provider"), "provider", Fill::kKnown));
  const std::string configure_call = Call(6, configure);

  Write("rpc", "metadata_schema",
        Call(0, tfplugin6::ProviderMetadata::Request()) + Call(1, tfplugin6::GetProviderSchema::Request()) +
            Call(15, tfplugin6::GetResourceIdentitySchemas::Request()));
  tfplugin6::ValidateProviderConfig::Request validate_provider;
  *validate_provider.mutable_config() = *configure.mutable_config();
  Write("rpc", "validate_provider", Call(2, validate_provider));

  for (const auto& [name, type] : types) {
    if (name == "provider" || name.find('_') == std::string::npos || name.starts_with("ephemeral.") ||
        name == "list_number" || name == "list_list_string") {
      continue;
    }
    if (name.starts_with("data.")) {
      const std::string ds = name.substr(5);
      tfplugin6::ValidateDataResourceConfig::Request validate;
      validate.set_type_name(ds);
      *validate.mutable_config() = dynamic(Sample(type, ds, Fill::kNulls));
      tfplugin6::ReadDataSource::Request read;
      read.set_type_name(ds);
      *read.mutable_config() = dynamic(Sample(type, ds, Fill::kNulls));
      Write("rpc", ds + "_read", Call(4, validate) + configure_call + Call(12, read));
      continue;
    }
    const Value known = Sample(type, name, Fill::kKnown);
    const Value planned = Sample(type, name, Fill::kUnknownComputed);
    tfplugin6::ValidateResourceConfig::Request validate;
    validate.set_type_name(name);
    *validate.mutable_config() = dynamic(Sample(type, name, Fill::kUnknownComputed));
    tfplugin6::PlanResourceChange::Request plan;
    plan.set_type_name(name);
    *plan.mutable_prior_state() = dynamic(Value::Null(type));
    *plan.mutable_proposed_new_state() = dynamic(planned);
    *plan.mutable_config() = dynamic(planned);
    tfplugin6::ApplyResourceChange::Request apply;
    apply.set_type_name(name);
    *apply.mutable_prior_state() = dynamic(Value::Null(type));
    *apply.mutable_planned_state() = dynamic(planned);
    *apply.mutable_config() = dynamic(planned);
    Write("rpc", name + "_create", Call(3, validate) + configure_call + Call(8, plan) + Call(9, apply));

    tfplugin6::PlanResourceChange::Request update;
    update.set_type_name(name);
    *update.mutable_prior_state() = dynamic(known);
    *update.mutable_proposed_new_state() = dynamic(known);
    *update.mutable_config() = dynamic(known);
    tfplugin6::ApplyResourceChange::Request destroy;
    destroy.set_type_name(name);
    *destroy.mutable_prior_state() = dynamic(known);
    *destroy.mutable_planned_state() = dynamic(Value::Null(type));
    *destroy.mutable_config() = dynamic(Value::Null(type));
    Write("rpc", name + "_update_destroy", configure_call + Call(8, update) + Call(9, destroy));

    tfplugin6::UpgradeResourceState::Request upgrade;
    upgrade.set_type_name(name);
    upgrade.mutable_raw_state()->set_json(ToJson(known).dump());
    tfplugin6::ReadResource::Request read;
    read.set_type_name(name);
    *read.mutable_current_state() = dynamic(known);
    tfplugin6::ImportResourceState::Request import;
    import.set_type_name(name);
    import.set_id("3f2b6c1e-8a4d-4e2b-9c7a-1d2e3f4a5b6c");
    Write("rpc", name + "_upgrade_read_import", Call(5, upgrade) + configure_call + Call(7, read) + Call(10, import));
  }
  // The ephemeral private key of an SSH key: validate, open, renew, close.
  for (const auto& [name, schema] : catalog_ephemeral()) {
    tfplugin6::ValidateEphemeralResourceConfig::Request validate;
    validate.set_type_name(name);
    *validate.mutable_config() = dynamic(Sample(schema, name, Fill::kNulls));
    tfplugin6::OpenEphemeralResource::Request open;
    open.set_type_name(name);
    *open.mutable_config() = dynamic(Sample(schema, name, Fill::kNulls));
    tfplugin6::RenewEphemeralResource::Request renew;
    renew.set_type_name(name);
    renew.set_private_("3f2b6c1e-8a4d-4e2b-9c7a-1d2e3f4a5b6c");
    tfplugin6::CloseEphemeralResource::Request close;
    close.set_type_name(name);
    close.set_private_("3f2b6c1e-8a4d-4e2b-9c7a-1d2e3f4a5b6c");
    Write("rpc", name + "_ephemeral",
          Call(17, validate) + configure_call + Call(18, open) + Call(19, renew) + Call(20, close));
  }
  tfplugin6::MoveResourceState::Request move;
  move.set_source_provider_address("registry.terraform.io/rorivad/zoderavi");
  move.set_source_type_name("zoderavi_label");
  move.set_target_type_name("zoderavi_annotation");
  move.mutable_source_state()->set_json(R"({"id":"x","key":"k","value":"v"})");
  Write("rpc", "move_stop",
        Call(11, move) + Call(13, tfplugin6::GetFunctions::Request()) + Call(14, tfplugin6::StopProvider::Request()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  ValueSeeds();
  DecodeSeeds();
  AnswerSeeds();
  TextSeeds();
  RpcSeeds();
  return 0;
}
