#include "internal/provider/frame.h"

#include <cxxabi.h>

#include <any>
#include <cstdlib>
#include <typeinfo>
#include <utility>

#include "internal/provider/http_log.h"

namespace zoderavi::provider {
namespace {

const std::shared_ptr<const re2::RE2>& compiledUuidRx() {
  static const std::shared_ptr<const re2::RE2> rx = std::make_shared<const re2::RE2>(
      "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$");
  return rx;
}

// Compiled during start-up, before serving begins, so that no call pays for it
// and every thread only reads it.
[[maybe_unused]] const bool kUuidRxReady = compiledUuidRx()->ok();

// "int", "std::string": what a person reads in a type, not its mangled name.
std::string TypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name != nullptr ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

void ObjectFrame::ConfigureFrom(const tfplugin::ConfigureRequest& req, tfplugin::Diagnostics& diags) {
  if (!req.provider_data.has_value()) return;
  if (const auto* c = std::any_cast<std::shared_ptr<const Client>>(&req.provider_data)) {
    client_ = *c;
    return;
  }
  diags.AddError("Unexpected Configure Type", "Expected the provider's client (std::shared_ptr<const Client>), got " +
                                                  TypeName(req.provider_data.type()) +
                                                  ". Please report this issue to the provider developers.");
}

bool ObjectFrame::Guard(tfplugin::Diagnostics& diags) const {
  if (client_ == nullptr || client_->SDK == nullptr) {
    diags.AddError("Client not configured", "Provider configuration missing");
    return false;
  }
  return true;
}

std::string ObjectFrame::FailureDetail(const Error& err, const HttpResponsePtr& response, bool listing) const {
  // The answer is masked whole, as the log masks it (a secret split across
  // JSON strings, escaped, or where the quote is cut), before it is quoted.
  HttpResponsePtr quoted = response;
  if (client_ && client_->Redact && response && !response->body.empty()) {
    auto masked = std::make_shared<HttpResponse>(*response);
    masked->body = client_->Redact->Body(response->body);
    quoted = std::move(masked);
  }
  std::string text = httpErr(err, quoted);
  const std::string hint = client_ ? httpErrHint(err, response, *client_, listing) : std::string();
  if (!hint.empty()) text += "\n\n" + hint;
  return text;
}

const re2::RE2& uuidRx() { return *compiledUuidRx(); }
std::shared_ptr<const re2::RE2> uuidRxShared() { return compiledUuidRx(); }

Context RequestContext(const tfplugin::CallContext& ctx) {
  // A copy, so the context stays valid for as long as the request holds it.
  Context out = Context::Background().WithCancelCheck([call = ctx] { return call.Cancelled(); });
  // Lets the HTTP log entries name the RPC they belong to.
  if (!ctx.request_id().empty()) out = out.WithValue(ContextLogRequestID, std::any(ctx.request_id()));
  return out;
}

void ImportStateByID(const tfplugin::ImportStateRequest& req, tfplugin::ImportStateResponse& resp) {
  resp.diagnostics.Append(resp.state.SetAttribute(tfplugin::Path::Root("id"), tfplugin::Value::String(req.id)));
}

}  // namespace zoderavi::provider
