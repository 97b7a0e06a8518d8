# terraform query lists the agents that are ready, with their whole objects;
# terraform query -generate-config-out=servers.tf writes what imports them.
list "zoderavi_server" "ready_agents" {
  provider         = zoderavi
  include_resource = true
  limit            = 500

  config {
    role   = "agent"
    status = "ready"
  }
}
