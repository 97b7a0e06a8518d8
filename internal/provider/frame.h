// What all ten object types share: the client they receive, the guard, the
// failure text and the identifier pattern.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <re2/re2.h>

#include "internal/provider/client.h"
#include "internal/tfplugin/call_context.h"
#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/provider.h"
#include "zoderavi/runtime/context.h"
#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi::provider {

inline constexpr const char* kProviderTypeName = "zoderavi";

// Holds the provider's Client once Configure has handed it over.
class ObjectFrame {
 protected:
  // Absent provider data leaves the client as it was. Data that is not the
  // provider's Client is a bug in the provider: "Unexpected Configure Type".
  void ConfigureFrom(const tfplugin::ConfigureRequest& req, tfplugin::Diagnostics& diags);
  // Reports "Client not configured" / "Provider configuration missing" and
  // returns false when there is no client.
  bool Guard(tfplugin::Diagnostics& diags) const;
  const APIClient& sdk() const { return *client_->SDK; }
  // The detail of a failed operation: httpErr's text, then a hint where the
  // cause is clear (httpErrHint); `listing` for the list operations.
  std::string FailureDetail(const Error& err, const HttpResponsePtr& response, bool listing = false) const;

  std::shared_ptr<const Client> client_;
};

// How much of an answer body a diagnostic quotes.
inline constexpr std::size_t kMaxQuotedBodyBytes = 4096;

// "status=%d: %s (body=%s)" for an answer; the error's own text without one.
// A body longer than kMaxQuotedBodyBytes is cut (never inside a UTF-8
// sequence) and followed by "... [N more bytes left out]".
std::string httpErr(const Error& err, const HttpResponsePtr& response);

// One short sentence that points at the fix where the cause of a failure is
// clear: refused credentials (401: which settings are in play, never their
// values), a refused organisation (403), a list answered with 404 (an address
// without the API's path prefix), a certificate that did not verify (how to
// trust a private CA), a success answer that is not JSON (an address that is
// not the API). Empty otherwise.
std::string httpErrHint(const Error& err, const HttpResponsePtr& response, const Client& client, bool listing);

// The UUID pattern, compiled before serving starts.
const re2::RE2& uuidRx();
std::shared_ptr<const re2::RE2> uuidRxShared();

// A request context that ends when the host stops the call.
Context RequestContext(const tfplugin::CallContext& ctx);

// Writes the import identifier to "id"; Terraform's following read fills the rest.
void ImportStateByID(const tfplugin::ImportStateRequest& req, tfplugin::ImportStateResponse& resp);

}  // namespace zoderavi::provider
