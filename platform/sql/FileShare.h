#pragma once
// Share modes of a Jet database file, as the file system keeps them for the
// file: an open states what it does (read, write) and what it denies the
// others (read, write). It is refused when it would deny what another open
// of the file does, or do what another open denies. Held between the
// connections of one process and between the processes of one user alike,
// until the connection (or its process) lets go.
#include <QString>

#include <memory>

namespace sql {

struct ShareRequest {
    bool read = true;
    bool write = true;
    bool denyRead = false;
    bool denyWrite = false;
};

enum class ShareRefusal {
    None,
    DeniedByOther,  // another open denies what this one does
    InUseByOther,   // this one would deny what another open does
};

// The file's share for as long as the handle lives; null with `refusal`
// set when an open of the file conflicts. A file that cannot be opened
// gives an empty handle without refusal (the engine then reports why).
std::shared_ptr<void> takeShare(const QString& file, const ShareRequest& request, ShareRefusal& refusal);

}  // namespace sql
