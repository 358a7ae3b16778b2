#pragma once
// Enums of the KVHError type library.

#include <cstdint>

namespace KVHError {

// The kind of a collected error.
enum AErrorType : int32_t {
    ERR_WARNING = 0,
    ERR_PGMCLOSE = 1,
    ERR_FORMCLOSE = 2,
    ERR_NORMAL = 3,
    ERR_INFORMATION = 4,
    ERR_QUESTION = 5,
};

// How KVErrInitLogging treats an existing log file.
enum KVOpenmode : int32_t {
    OPEN_CREATE = 0,  // delete it now, start a new file
    OPEN_APPEND = 1,  // keep it and append
};

}  // namespace KVHError
