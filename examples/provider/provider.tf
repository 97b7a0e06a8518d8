terraform {
  required_providers {
    zoderavi = {
      # No registry host: each CLI installs it under its own registry's address,
      # which is the one it reads back from the state.
      source = "rorivad/zoderavi"
    }
  }
}

# Every attribute may be left out and taken from the environment instead:
# ZODERAVI_ADDR, ZODERAVI_TOKEN, ZODERAVI_API_KEY, ZODERAVI_ORG_KEY,
# ZODERAVI_ORG_SECRET and ZODERAVI_ORG_ID.
provider "zoderavi" {
  addr   = "https://zoderavi.example.com/api/v1"
  org_id = "5c0ffee0-1d2e-4f3a-8b4c-5d6e7f8a9b0c"

  # An organisation key and secret for machine access; keep them out of the
  # configuration, in sensitive variables or in the environment.
  org_key    = var.zoderavi_org_key
  org_secret = var.zoderavi_org_secret
}

variable "zoderavi_org_key" {
  type      = string
  sensitive = true
}

variable "zoderavi_org_secret" {
  type      = string
  sensitive = true
}
