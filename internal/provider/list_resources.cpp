/*
 * Supplies the Kinds that ServiceListResource is instantiated with, and the factories that hand
 * the finished list resources out. A listing decodes the config block into the Kind's Filters,
 * then the Kind's List runs the service request and passes each record to a callback, which uses
 * DisplayName and, when the host asks for the object, StateOf. Servers are narrowed through the
 * request and SSH keys record by record in Keeps. Labels, annotations and taints have no filters
 * and share one base.
 */
#include "internal/provider/list_resources.h"

#include <functional>
#include <string>
#include <tuple>
#include <utility>

#include "internal/provider/datasource_servers.h"
#include "internal/provider/datasource_ssh_keys.h"
#include "internal/provider/key_value_resource.h"
#include "internal/provider/list_resource.h"
#include "internal/provider/resource_server.h"
#include "internal/provider/resource_ssh_key.h"
#include "internal/provider/resource_taint.h"
#include "zoderavi/model/model_dto_annotation_response.h"
#include "zoderavi/model/model_dto_label_response.h"
#include "zoderavi/model/model_dto_taint_response.h"

namespace zoderavi::provider {
namespace internal {
namespace {

// The labels, annotations and taints data sources have no filters: neither has the list.
struct noFilters {
  // The empty tuple matches the empty attribute list that SchemaOf passes: the config block has
  // nothing to decode.
  static constexpr auto Fields() { return std::tuple<>(); }
};

tfplugin::Schema ListSchema(std::string description, std::vector<tfplugin::Attribute> attributes) {
  tfplugin::Schema s;
  s.description = std::move(description);
  s.attributes = std::move(attributes);
  return s;
}

// "key=value", as a person writes a key/value pair.
template <class Record>
std::string KeyEqualsValue(const Record& record) {
  // Key "env" with value "prod" gives "env=prod". Nothing is escaped, so the text is for display
  // and not for parsing back.
  return record.GetKey() + "=" + record.GetValue();
}

// As the resource's read stores it: the table's attributes and "raw".
template <class State, class Record, class Rows>
State KeyValueStateOf(const Rows& rows, const Record& record) {
  State state;
  // The rows do not cover "raw", so it is set separately from the whole record.
  MapRecord(rows, record, state);
  state.Raw = RawJSON(record);
  return state;
}

// Has no Keeps, so each record the request yields goes on to the host.
struct ServerListKind {
  using Record = DtoServerResponse;
  using Filters = serverFilters;
  using State = serverResModel;
  static constexpr const char* kSuffix = "_server";
  // Heads the error of a failed request and also that of a single record listed without an id.
  static constexpr const char* kSummary = "List servers failed";
  static tfplugin::Schema Schema() {
    return ListSchema(
        "Find the servers of the organization (org-scoped), narrowed by status and role; each is shown by "
        "its hostname.",
        ServerFilterAttributes());
  }
  static ApiResult<void> List(const APIClient& c, Context ctx, const Filters& f,
                              const std::function<bool(Record&&)>& each) {
    // The filters are part of the request before it runs. The bool that `each` returns tells
    // whether the host wants more records.
    return FilteredServers(c, std::move(ctx), f).ExecuteEach(each);
  }
  static State StateOf(const Record& r) { return ServerStateOf(r); }
  // If the hostname is empty, ServiceListResource shows the id in its place.
  static std::string DisplayName(const Record& r) { return r.GetHostname(); }
};

struct SshKeyListKind {
  using Record = DtoSshResponse;
  using Filters = sshKeyFilters;
  using State = sshResModel;
  static constexpr const char* kSuffix = "_ssh_key";
  static constexpr const char* kSummary = "List ssh keys failed";
  static tfplugin::Schema Schema() {
    return ListSchema(
        "Find the SSH keys of the organization, narrowed by name and fingerprint (client-side); each is "
        "shown by its name.",
        SshKeyFilterAttributes());
  }
  // The filters are left unnamed because the request does not carry them; Keeps applies them to
  // each decoded record.
  static ApiResult<void> List(const APIClient& c, Context ctx, const Filters&,
                              const std::function<bool(Record&&)>& each) {
    return c.SshAPI.ListPublicSshKeys(std::move(ctx)).ExecuteEach(each);
  }
  // ServiceListResource looks for this member with a requires expression. If its name or
  // parameters stopped matching, the code would still compile, but the filters would be skipped
  // and every key listed. A key turned down here does not end the listing: the callback returns
  // true and the next one follows.
  static bool Keeps(const Record& r, const Filters& f) { return SshKeyFilter(f).Keeps(r); }
  static State StateOf(const Record& r) { return SshKeyStateOf(r); }
  static std::string DisplayName(const Record& r) { return r.GetName(); }
};

// Labels, annotations and taints: every object, shown as key=value.
template <class R, class S, const auto& Rows>
struct KeyValueListKind {
  using Record = R;
  using Filters = noFilters;
  using State = S;
  // Not named Schema because the ListKind concept calls Schema() without arguments; each derived
  // Kind supplies that and passes its noun.
  static tfplugin::Schema SchemaOf(const std::string& noun) {
    return ListSchema("Find every " + noun + " of the organization (org-scoped); each is shown as key=value.", {});
  }
  // State must be spelled out since it appears in no parameter; the types of the rows and the
  // record are deduced.
  static State StateOf(const Record& r) { return KeyValueStateOf<State>(Rows, r); }
  static std::string DisplayName(const Record& r) { return KeyEqualsValue(r); }
};

// The base brings the types, StateOf and DisplayName; the suffix, the summary, Schema and List
// complete the Kind.
struct LabelListKind : KeyValueListKind<DtoLabelResponse, keyValueResModel, KeyValueRecord<DtoLabelResponse>::kRows> {
  static constexpr const char* kSuffix = "_label";
  static constexpr const char* kSummary = "List labels failed";
  static tfplugin::Schema Schema() { return SchemaOf("label"); }
  static ApiResult<void> List(const APIClient& c, Context ctx, const Filters&,
                              const std::function<bool(Record&&)>& each) {
    return c.LabelsAPI.ListLabels(std::move(ctx)).ExecuteEach(each);
  }
};

// Shares its state model with labels, but has its own record type and therefore its own instance
// of the row table.
struct AnnotationListKind
    : KeyValueListKind<DtoAnnotationResponse, keyValueResModel, KeyValueRecord<DtoAnnotationResponse>::kRows> {
  static constexpr const char* kSuffix = "_annotation";
  static constexpr const char* kSummary = "List annotations failed";
  static tfplugin::Schema Schema() { return SchemaOf("annotation"); }
  static ApiResult<void> List(const APIClient& c, Context ctx, const Filters&,
                              const std::function<bool(Record&&)>& each) {
    return c.AnnotationsAPI.ListAnnotations(std::move(ctx)).ExecuteEach(each);
  }
};

// Differs from the other two in its state model and in taking its rows from TaintRecord.
struct TaintListKind : KeyValueListKind<DtoTaintResponse, taintResModel, TaintRecord::kRows> {
  static constexpr const char* kSuffix = "_taint";
  static constexpr const char* kSummary = "List taints failed";
  static tfplugin::Schema Schema() { return SchemaOf("taint"); }
  static ApiResult<void> List(const APIClient& c, Context ctx, const Filters&,
                              const std::function<bool(Record&&)>& each) {
    return c.TaintsAPI.ListTaints(std::move(ctx)).ExecuteEach(each);
  }
};

}  // namespace
}  // namespace internal

// The Kinds have internal linkage, so a new one needs its factory in this file. Naming
// ServiceListResource with a Kind also checks it against ListKind, so a missing member fails to
// compile here.
std::unique_ptr<tfplugin::ListResource> NewServerListResource() {
  return std::make_unique<internal::ServiceListResource<internal::ServerListKind>>();
}
std::unique_ptr<tfplugin::ListResource> NewSshKeyListResource() {
  return std::make_unique<internal::ServiceListResource<internal::SshKeyListKind>>();
}
std::unique_ptr<tfplugin::ListResource> NewLabelListResource() {
  return std::make_unique<internal::ServiceListResource<internal::LabelListKind>>();
}
std::unique_ptr<tfplugin::ListResource> NewAnnotationListResource() {
  return std::make_unique<internal::ServiceListResource<internal::AnnotationListKind>>();
}
std::unique_ptr<tfplugin::ListResource> NewTaintListResource() {
  return std::make_unique<internal::ServiceListResource<internal::TaintListKind>>();
}

}  // namespace zoderavi::provider
