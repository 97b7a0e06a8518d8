# Bringing an existing organization under Terraform (Terraform 1.14 or later):
#
#   terraform query                                      # what exists
#   terraform query -generate-config-out=organization.tf # import blocks and configuration for all of it
#   terraform plan                                       # shows imports only
#   terraform apply                                      # imports
terraform {
  required_providers {
    zoderavi = {
      source = "registry.terraform.io/rorivad/zoderavi"
    }
  }
}

provider "zoderavi" {}
