#pragma once
// The language runtime's string functions on QString (UTF-16), and the
// system ANSI code page (Windows-1252) at the boundary to files and to the
// registry's ANSI interface.
//
// Positions are 1-based, as in the language. Where the runtime raises
// "Invalid procedure call or argument" (5), these functions raise it too
// (through kv::raise, as kv::ComError).

#include "platform/object/Export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kv KV_PUBLIC {

// Comparison modes of InStr, InStrRev, Replace, Split, StrComp and Like.
enum CompareMethod : int { vbBinaryCompare = 0, vbTextCompare = 1 };

// ---------------------------------------------------------------- ANSI
// QString -> Windows-1252 bytes. A character that the code page cannot
// hold becomes "?" (one "?" per character, also for surrogate pairs).
QByteArray toAnsi(const QString& text);
// Windows-1252 bytes -> QString. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to U+0081 ... as Windows does.
QString fromAnsi(const QByteArray& bytes);
QString fromAnsi(const char* data, int size);
// True when every character of `text` survives toAnsi unchanged.
bool isAnsi(const QString& text);

// Chr / Asc in the ANSI code page; ChrW / AscW on UTF-16 code units.
QString Chr(int code);          // 0..255, else 5
int Asc(const QString& text);   // first character; "" raises 5
QString ChrW(int code);         // -32768..65535, else 5
int AscW(const QString& text);  // "" raises 5

// ---------------------------------------------------------------- pieces
// Mid$(text, start[, length]): start < 1 or length < 0 raises 5; a start
// past the end gives "".
QString Mid(const QString& text, int start);
QString Mid(const QString& text, int start, int length);
// Left$/Right$: length < 0 raises 5.
QString Left(const QString& text, int length);
QString Right(const QString& text, int length);
inline int Len(const QString& text) { return int(text.size()); }

// InStr([start,] text, find[, compare]): 1-based position or 0. start < 1
// raises 5; an empty `find` gives start while start <= Len(text) + 1, else 0.
int InStr(const QString& text, const QString& find);
int InStr(int start, const QString& text, const QString& find, int compare = vbBinaryCompare);
// InStrRev(text, find[, start[, compare]]): start -1 means the end; start 0
// or below -1 raises 5; a start past the end gives 0.
int InStrRev(const QString& text, const QString& find, int start = -1, int compare = vbBinaryCompare);

// UCase/LCase character by character: the length never changes ("ß" stays).
QString UCase(const QString& text);
QString LCase(const QString& text);

// Trim/LTrim/RTrim remove blanks (U+0020) only, as the runtime does.
QString Trim(const QString& text);
QString LTrim(const QString& text);
QString RTrim(const QString& text);

// Replace(expression, find, replaceWith[, start[, count[, compare]]]).
// As in the runtime the result begins at `start` (the part before it is
// dropped). start < 1 or count < -1 raises 5; count -1 replaces all.
QString Replace(const QString& expression, const QString& find, const QString& replaceWith, int start = 1,
                int count = -1, int compare = vbBinaryCompare);

// Split(expression[, delimiter[, limit[, compare]]]): "" gives an empty
// list; an empty delimiter gives the whole expression as one element;
// limit -1 = all, otherwise the last element holds the rest. limit < -1
// raises 5.
QStringList Split(const QString& expression, const QString& delimiter = QStringLiteral(" "), int limit = -1,
                  int compare = vbBinaryCompare);
QString Join(const QStringList& parts, const QString& delimiter = QStringLiteral(" "));

// StrComp: -1, 0 or 1. Binary compares UTF-16 code units; text compares
// equal when the texts are equal character by character without case and
// otherwise orders them by the regional settings' collation.
int StrComp(const QString& a, const QString& b, int compare = vbBinaryCompare);

// Space$(n) and String$(n, character): n < 0 raises 5. String with a text
// uses its first character ("" raises 5); with a number, Chr(number Mod 256).
QString Space(int count);
QString String(int count, QChar character);
QString String(int count, const QString& character);
QString String(int count, int charCode);

QString StrReverse(const QString& text);

// A GUID as text: 8-4-4-4-12 hexadecimal digits, bare or in braces.
bool isGuidText(QStringView text);

// ---------------------------------------------------------------- log lines
// The characters a log line shows as escapes rather than as themselves, so
// that a text from outside (a login's name, a message) neither hides nor
// forges anything in a viewer or a terminal: the control characters but CR
// and LF (NUL, TAB, VT, FF, ESC, DEL, the C1 controls), the format
// characters (Unicode category Cf: bidirectional overrides and isolates,
// zero-width characters, the soft hyphen, tags), the line and paragraph
// separators U+2028 and U+2029, and halves of a surrogate pair standing
// alone. CR and LF stay: each log has its own rule for line breaks.
bool isEscapedInLog(char32_t c);
// `text` with each such character written as "\x" and two hexadecimal
// digits up to U+00FF, "\u" and four up to U+FFFF, "\U" and eight beyond
// ("\x1b", "\u202e", "\U000e0001"); everything else unchanged.
QString escapeForLog(QStringView text);

// ---------------------------------------------------------------- surrogate pairs
// Where `text` holds half of a surrogate pair (a high one without its low
// one after it, or a low one alone), from 0; -1 for none. Such a text has no
// UTF-8 form: every store of the layer refuses it rather than keep "?".
qsizetype halfSurrogateAt(QStringView text);
// The refusal of such a text, "Invalid character U+D83D (half of a
// surrogate pair) in <where> at position <n>." (from 1).
QString halfSurrogateMessage(QStringView text, qsizetype at, const QString& where);

// ---------------------------------------------------------------- patterns
// The language's Like operator: ? one character, * any run, # one digit,
// [list], [!list], ranges a-z inside brackets; "[", "?", "*" and "#" are
// matched literally when bracketed. An unclosed "[" raises 93 ("Invalid
// pattern string"). vbTextCompare matches without case.
bool Like(const QString& text, const QString& pattern, int compare = vbBinaryCompare);

// Windows file-name wildcards as Dir and the file system object use them:
// only * and ? are special, letter case never matters, "*.*" matches every
// name (also names without a dot) and a pattern ending in "." matches names
// without an extension.
bool matchesWildcard(const QString& name, const QString& pattern);
bool hasWildcards(const QString& text);

}  // namespace kv
