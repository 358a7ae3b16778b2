#pragma once
// Small helpers shared by the keyword field, its picker and the
// serial-number search.
#include <QString>

namespace kvBasCtl {

// The text for a statement's single-quoted literal: inner quotes doubled.
inline QString sqlTextLiteral(const QString& text) { return QString(text).replace(u'\'', QStringLiteral("''")); }

}  // namespace kvBasCtl
