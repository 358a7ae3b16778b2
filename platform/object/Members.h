#pragma once
// A class's members as late binding resolves them, for a caller that puts
// calls together itself (the script host): looked up in the same tables that
// invoke() builds once per class, so that the caller and invoke() agree on
// what a name means.

#include "platform/object/Export.h"

#include "platform/object/Variant.h"

#include <QMetaMethod>
#include <QVector>

namespace kv KV_PUBLIC {

// The name of the default member, folded to lower case; empty when the class
// has none.
QString defaultMemberName(const QMetaObject* mo);

// The object whose member a late-bound call of `name` on `object` reaches:
// a control's Extender when that carries the name and the control does not
// declare it as a property of its own (as invoke() decides), else `object`.
QObject* memberOwner(QObject* object, const QString& name);

// The public methods (slots included) named `name` in any letter case (empty:
// the default member), in the order of declaration, base classes first.
QVector<QMetaMethod> methodsNamed(const QMetaObject* mo, const QString& name);

// Whether `name` (empty: the default member) takes no arguments: a property
// without methods of that name, or methods that all take none. Arguments
// written after such a member belong to what it returns, as in rs.Fields(0)
// and rs("Name"): an array's element or an object's default member.
bool takesNoArguments(const QMetaObject* mo, const QString& name);

// Where a value is needed, an object gives its default member when that reads
// without arguments (a Field its Value), and so on for the value read, up to
// eight times; any other value, and an object whose default member needs
// arguments, stays as it is.
Variant defaultValue(Variant value);

// An object where a value is needed, as Automation converts one (what a
// parameter that is no object receives, what Let assigns, what CStr reads):
// its default member read without arguments, and so on for the value read.
// Nothing raises 91, an object without a default member 438, one whose
// default member needs arguments (a collection's Item) 450. Any other value
// is returned as it is.
Variant valueOf(const Variant& value);

// The element of `array` that `indexes` select (the first dimension varies
// fastest), each index the default value of its argument as a Long. Raises 9
// when an index is out of range or their count is not the array's.
Variant& arrayElement(ArrayData& array, const QVector<Variant>& indexes);

}  // namespace kv
