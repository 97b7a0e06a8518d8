import {
  to       = zoderavi_annotation.owner
  identity = { id = "3f2b8c1e-5a47-4d2b-9e61-0c8d7a5f4b13" }
}
