import {
  to = zoderavi_server.worker
  identity = {
    id = "3f2b8c1e-5a47-4d2b-9e61-0c8d7a5f4b13"
    # Optional: the provider's own organization; another one is refused.
    organization_id = "5c0ffee0-1d2e-4f3a-8b4c-5d6e7f8a9b0c"
  }
}
