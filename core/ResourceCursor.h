#pragma once
// Where the core library takes the cursors of the text-and-picture library
// (KVResources.ResCursor) from: the library itself, unless a provider is
// installed (tests install a double); a cursor the library does not have
// falls back to the platform's own drag cursor.

#include <QCursor>

#include <functional>

namespace KVHCore {

// Cursor ids of the text-and-picture library used here.
constexpr int IDC_DRAGMOVE = 222;
constexpr int IDC_DRAGCOPY = 223;

using CursorProvider = std::function<QCursor(int id)>;

// Installs the provider (an empty function restores the fallback) and
// returns the one it replaces.
CursorProvider setCursorProvider(CursorProvider provider);
// ResCursor(id) through the installed provider.
QCursor resourceCursor(int id);

}  // namespace KVHCore
