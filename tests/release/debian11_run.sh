#!/usr/bin/env bash
# The release binary on the oldest C library it is built for: a CLI running
# on this machine starts it through a wrapper that enters a root file system
# holding only Debian 11's C library (glibc 2.31) and the binary, and applies,
# plans again (no changes) and destroys a configuration against the stand-in.
#   debian11_run.sh <cli: terraform|tofu> <release binary> <zoderavi-standin> <repository root> <Debian 11 C library>
# Exits 77 (skipped) without that CLI, without root (chroot) or without the
# unpacked Debian 11 C library (scripts/install-sysroot).
set -euo pipefail

cli_name=$1
binary=$2
standin=$3
repo_root=$4
debian11=$5

source "${repo_root}/tests/acceptance/cli_env.sh"
find_cli "${cli_name}" "${repo_root}"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: chroot needs root; CI runs as root"
  exit 77
fi
if [ ! -e "${debian11}/lib/x86_64-linux-gnu/libc-2.31.so" ]; then
  echo "skipped: no Debian 11 C library in ${debian11}: scripts/install-sysroot unpacks it from the Debian package registry"
  exit 77
fi
chroot_cmd=$(command -v chroot || echo /usr/sbin/chroot)

make_work
run() {  # the CLI with its output kept for a failure report
  "${cli}" "$@" -no-color > "${work}/last.log" 2>&1 || fail "${cli_name} $*"
}

# The root: the binary and the C library's run-time files, no /tmp, /dev or /etc.
root="${work}/root"
mkdir -p "${root}"
cp -a "${debian11}/lib" "${debian11}/lib64" "${root}/"
cp "${binary}" "${root}/terraform-provider-zoderavi"
ls "${root}/lib/x86_64-linux-gnu/libc.so.6" > /dev/null

# What the CLI starts: the host's environment (cookie, ports, client
# certificate) passes through chroot unchanged.
mkdir -p "${work}/plugin"
cat > "${work}/plugin/terraform-provider-zoderavi" <<SH
#!/bin/sh
echo "started in ${root}" >> "${work}/wrapper.log"
exec "${chroot_cmd}" "${root}" /terraform-provider-zoderavi "\$@"
SH
chmod +x "${work}/plugin/terraform-provider-zoderavi"

fresh_credentials deb11
start_standin "${standin}"
export ZODERAVI_ADDR="${standin_addr}"
use_dev_overrides "${work}/plugin" "${work}"
cd "${work}/config"
cat > main.tf <<'TF'
terraform {
  required_providers {
    zoderavi = { source = "registry.terraform.io/rorivad/zoderavi" }
  }
}
provider "zoderavi" {}

resource "zoderavi_ssh_key" "deploy" {
  name    = "deploy"
  comment = "deploy@example.com"
  type    = "ed25519"
}
resource "zoderavi_server" "web" {
  hostname           = "web-1"
  private_ip_address = "10.0.0.10"
  role               = "agent"
  ssh_key_id         = zoderavi_ssh_key.deploy.id
  ssh_user           = "debian"
}
resource "zoderavi_label" "env" {
  key   = "env"
  value = "debian11"
}
data "zoderavi_labels" "all" {
  depends_on = [zoderavi_label.env]
}
output "server_id" { value = zoderavi_server.web.id }
output "labels" { value = length(data.zoderavi_labels.all.items) }
TF

run apply -input=false -auto-approve
grep -q "3 added, 0 changed, 0 destroyed" "${work}/last.log" || fail "unexpected apply"
run output -raw server_id
[[ "$(cat "${work}/last.log")" =~ ^[0-9a-f-]{36}$ ]] || fail "the server has no id"
run output -raw labels
[ "$(cat "${work}/last.log")" = "1" ] || fail "the data source does not list the label"
run plan -input=false -detailed-exitcode
run destroy -input=false -auto-approve
grep -q "3 destroyed" "${work}/last.log" || fail "destroy did not remove everything"
[ -s "${work}/wrapper.log" ] || fail "the CLI never started the provider through the Debian 11 root"
echo "${cli_name}: applied, planned and destroyed with the provider on Debian 11's C library ($(wc -l < "${work}/wrapper.log") starts)"
