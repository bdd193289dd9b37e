// POST /api/aaf/check: the check report of an AAF, which tells the editor before an import
// what in the file would spoil it.
#pragma once

#include "server/http.hpp"
#include "server/json_body.hpp"

namespace weaver::server {

// 200 with the report; 400 with `error_code` "AAF_INVALID" and `message` when the file is not
// there or does not read as an AAF.
Response aaf_check(const AafPathRequest& request);

} // namespace weaver::server
