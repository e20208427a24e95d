// The record the configuration service serves when it is given none (built in from
// default_record.json, so that an installed service needs no file beside it).
// Context: any (a constant).
#pragma once

namespace norvale::config_service {

extern const char* const kDefaultRecord;

}  // namespace norvale::config_service
