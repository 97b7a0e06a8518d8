# An imported key gets its comment from the authorized key (it ends with it).
# Type and size are not in the service's record: a configuration that sets
# them, as this one does, replaces the imported key on the first apply.
import {
  to       = zoderavi_ssh_key.deploy
  identity = { id = "3f2b8c1e-5a47-4d2b-9e61-0c8d7a5f4b13" }
}
