# Bringing an existing organization under Terraform (Terraform 1.14 or later):
#
#   terraform query                                      # what exists
#   terraform query -generate-config-out=organization.tf # import blocks and configuration for all of it
#   terraform plan                                       # shows imports only
#   terraform apply                                      # imports
terraform {
  required_providers {
    zoderavi = {
      # No registry host: each CLI installs it under its own registry's address,
      # which is the one it reads back from the state.
      source = "rorivad/zoderavi"
    }
  }
}

provider "zoderavi" {}
