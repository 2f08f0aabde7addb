// The local endpoint protocol: the requests the user interface sends, the
// replies and pushes the app core writes, and the records both carry, plus the
// strict JSON reader and compact writer they are all built on. Serves the
// endpoint server, the bridge and the store.
#pragma once

#include "protocol/json.hpp"
#include "protocol/messages.hpp"
#include "protocol/records.hpp"
